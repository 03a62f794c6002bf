/*
 * Runs small lambdas through ItemTasks on top of a PermitPool and checks how many run at once, in
 * what order, how many may queue ahead, and how an exception comes back from wait(). The pool and
 * the counters are declared before the ItemTasks object in each test, so they outlive the tasks
 * that refer to them. Final counts are read after wait().
 */
#include "halvora/workloads/kit/item_tasks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace halvora::workloads::kit {
namespace {

TEST(ItemTasks, RunsEveryTaskOnceWithinTheLimitAndThePermits) {
  struct Case {
    std::ptrdiff_t permits;
    std::size_t max_in_flight;
    std::size_t ahead;  // the 40 tasks are more than fit, so the submitter waits for room
    int most_expected;  // what may run at once: the smaller bound
  };
  // With 2 permits and 4 in flight, the permits are the smaller bound, so 2 may run. In the last
  // case 3 run and 13 queue, so 16 of the 40 tasks are held at most.
  const Case cases[] = {{8, 4, 0, 4}, {2, 4, 0, 2}, {1, 4, 0, 1},
                        {8, 1, 0, 1}, {8, 4, 8, 4}, {8, 3, 13, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.permits) + " permits, " + std::to_string(c.max_in_flight) +
                 " in flight, " + std::to_string(c.ahead) + " ahead");
    base::PermitPool permits(c.permits);
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::vector<std::atomic<int>> runs(40);
    std::atomic<int> ended = 0;
    int submitted = 0;
    int most_not_ended = 0;  // seen as each submit() returns: never more than may be held
    {
      // The inner block destroys tasks before the permits are counted below.
      ItemTasks tasks(permits, c.max_in_flight, c.ahead);
      for (auto& count : runs) {
        tasks.submit([&] {
          const int now = ++running;
          // A failed exchange reloads seen, so the loop tests again and a lower count never
          // overwrites a higher one.
          for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          // The pause makes tasks overlap; without it, too many at once could go unnoticed.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          ++count;
          --running;
          ++ended;
        });
        // A task may still hold its place just after ++ended, so this figure can fall short of the
        // number held but not exceed it.
        most_not_ended = std::max(most_not_ended, ++submitted - ended);
      }
      tasks.wait();
      EXPECT_LE(most_not_ended, static_cast<int>(c.max_in_flight + c.ahead));
      for (const auto& count : runs) EXPECT_EQ(count, 1);
    }
    EXPECT_LE(most, c.most_expected);
    EXPECT_GE(most, 1);
    // Every permit is back.
    for (std::ptrdiff_t i = 0; i < c.permits; ++i) EXPECT_TRUE(permits.try_acquire());
  }
}

TEST(ItemTasks, OneTaskAtATimeKeepsTheOrderOfSubmission) {
  base::PermitPool permits(4);
  std::vector<int> order;
  ItemTasks tasks(permits, 1);
  // The vector has no lock: it relies on the limit of 1 to keep two tasks from appending together.
  for (int i = 0; i < 20; ++i) tasks.submit([&order, i] { order.push_back(i); });
  tasks.wait();
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(order, expected);
}

TEST(ItemTasks, TasksQueueAheadWhileEveryWorkerIsBusy) {
  struct Case {
    std::size_t max_in_flight;
    std::size_t ahead;
  };
  const Case cases[] = {{2, 3}, {1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.max_in_flight) + " in flight, " + std::to_string(c.ahead) +
                 " ahead");
    base::PermitPool permits(4);
    std::promise<void> open;
    const auto gate = open.get_future().share();
    std::atomic<int> started = 0;
    std::atomic<int> ran = 0;
    ItemTasks tasks(permits, c.max_in_flight, c.ahead);
    // Every one of these is taken while the first ones are held at the gate.
    for (std::size_t i = 0; i < c.max_in_flight + c.ahead; ++i) {
      // The gate opens only after this loop, so a submit() that waited for a worker would hang the
      // test. With 2 in flight and 3 ahead, all five calls must return first.
      tasks.submit([&] {
        ++started;
        gate.wait();
        ++ran;
      });
    }
    // Only an upper bound is checked, as workers may not have started yet.
    EXPECT_LE(started, static_cast<int>(c.max_in_flight));
    open.set_value();
    tasks.wait();
    EXPECT_EQ(ran, static_cast<int>(c.max_in_flight + c.ahead));
  }
}

TEST(ItemTasks, ATaskThatThrowsReachesTheWaiterAndTheOthersStillRun) {
  base::PermitPool permits(2);
  std::atomic<int> ran = 0;
  ItemTasks tasks(permits, 2);
  tasks.submit([] { throw std::runtime_error("broken item"); });
  for (int i = 0; i < 5; ++i) tasks.submit([&ran] { ++ran; });
  EXPECT_THROW(tasks.wait(), std::runtime_error);
  EXPECT_EQ(ran, 5);
  tasks.wait();  // reported once
}

}  // namespace
}  // namespace halvora::workloads::kit
