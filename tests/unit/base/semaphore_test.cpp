#include "halvora/base/semaphore.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvora::base {
namespace {

// Waits for another thread to bring about `condition`; false when it has not after a minute.
bool eventually(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(PermitPool, WaitersGetPermitsInTheOrderTheyAsked) {
  struct Case {
    std::ptrdiff_t permits;
  } cases[] = {{1}, {3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("permits " + std::to_string(c.permits));
    PermitPool pool(c.permits);
    for (std::ptrdiff_t i = 0; i < c.permits; ++i) ASSERT_TRUE(pool.try_acquire());

    // Each waiter joins the queue only after the one before it is asleep there, so the order
    // they asked in is known. A waiter keeps its permit until it is told to give it back.
    constexpr int k_waiters = 8;
    std::mutex mutex;
    std::vector<int> granted;
    std::atomic<int> may_release = 0;  // waiters below this index give their permit back
    std::vector<std::thread> waiters;
    for (int i = 0; i < k_waiters; ++i) {
      waiters.emplace_back([&, i] {
        pool.acquire();
        {
          const std::lock_guard lock(mutex);
          granted.push_back(i);
        }
        while (may_release.load() <= i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pool.release();
      });
      ASSERT_TRUE(eventually([&] { return pool.waiting() == static_cast<std::size_t>(i + 1); }));
    }
    const auto granted_count = [&] {
      const std::lock_guard lock(mutex);
      return granted.size();
    };

    // The permits held from the start go back one at a time, then each waiter's in turn: every
    // release wakes exactly the longest waiter, and a task that asks later gets nothing.
    for (int released = 0; released < k_waiters; ++released) {
      if (released < c.permits) {
        pool.release();
      } else {
        may_release = released - static_cast<int>(c.permits) + 1;
      }
      ASSERT_TRUE(eventually([&] { return granted_count() == std::size_t(released + 1); }));
      EXPECT_FALSE(pool.try_acquire());
      const std::lock_guard lock(mutex);
      EXPECT_EQ(granted.back(), released);
    }
    may_release = k_waiters;
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(pool.waiting(), 0u);
  }
}

TEST(PermitPool, ManyThreadsNeverHoldMoreThanThePermitsAndLoseNone) {
  struct Case {
    std::ptrdiff_t permits;
  } cases[] = {{1}, {4}};
  for (const auto& c : cases) {
    SCOPED_TRACE("permits " + std::to_string(c.permits));
    PermitPool pool(c.permits);
    constexpr int k_threads = 16;
    constexpr int k_rounds = 500;
    std::atomic<std::ptrdiff_t> holding = 0;
    std::atomic<std::ptrdiff_t> most = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
      threads.emplace_back([&] {
        for (int round = 0; round < k_rounds; ++round) {
          const Permit permit(pool);
          const auto now = ++holding;
          for (auto seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          if (round % 7 == 0) std::this_thread::yield();
          --holding;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_LE(most.load(), c.permits);
    EXPECT_EQ(pool.waiting(), 0u);
    // Every permit came back: exactly the pool's count can be taken again.
    for (std::ptrdiff_t i = 0; i < c.permits; ++i) EXPECT_TRUE(pool.try_acquire());
    EXPECT_FALSE(pool.try_acquire());
  }
}

}  // namespace
}  // namespace halvora::base
