#include "halvora/base/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

namespace halvora::base {
namespace {

TEST(TaskPool, ATaskWaitingForManyOthersNeverStarvesThem) {
  TaskPool pool;
  constexpr int k_children = 40;
  std::latch all_started(k_children);
  std::promise<void> parent_done;
  // The parent holds its thread until every child runs; a fixed-size pool would deadlock here.
  pool.spawn([&] {
    for (int i = 0; i < k_children; ++i) {
      pool.spawn([&] {
        all_started.count_down();
        all_started.wait();
      });
    }
    all_started.wait();
    parent_done.set_value();
  });
  parent_done.get_future().wait();
  pool.wait_idle();
}

TEST(TaskPool, IdleThreadsAreReused) {
  TaskPool pool;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 20; ++i) {
    pool.spawn([&] {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
    pool.wait_idle();
  }
  EXPECT_EQ(threads.size(), 1u);
}

TEST(TaskPool, ThreadsIdleForLongerThanTheirKeepEnd) {
  TaskPool pool(std::chrono::milliseconds(50));
  constexpr int k_tasks = 100;
  std::latch all_running(k_tasks);
  std::latch release(1);
  for (int i = 0; i < k_tasks; ++i) {
    pool.spawn([&] {
      all_running.count_down();
      release.wait();  // every task holds its own thread at once
    });
  }
  all_running.wait();
  EXPECT_EQ(pool.thread_count(), static_cast<std::size_t>(k_tasks));
  release.count_down();
  pool.wait_idle();
  while (pool.thread_count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A later task gets a thread again.
  std::promise<void> ran;
  pool.spawn([&] { ran.set_value(); });
  ran.get_future().wait();
}

}  // namespace
}  // namespace halvora::base
