#include "halvora/base/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <set>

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

}  // namespace
}  // namespace halvora::base
