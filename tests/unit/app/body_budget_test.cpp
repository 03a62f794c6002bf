/*
 * Checks that a budget grants a share that fits, refuses one that does not once the wait is over,
 * and wakes a waiter when room returns.
 */
#include "halvora/app/body_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace halvora::app {
namespace {

using namespace std::chrono_literals;

TEST(BodyBudget, ABodyThatDoesNotFitWaitsForRoomOrGivesUp) {
  BodyBudget budget(1'500);
  auto held = budget.take(1'000, 0ms);
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(budget.take(500, 0ms).has_value());  // what fits is taken at once, and given back
  EXPECT_FALSE(budget.take(1'000, 0ms).has_value());

  std::atomic<bool> given_back{false};
  std::atomic<bool> saw_it_given_back{false};
  std::jthread waiter([&] {
    const auto share = budget.take(1'000, 1h);
    saw_it_given_back = share.has_value() && given_back;
  });
  // Set before the release, so a share granted too early would read false.
  given_back = true;
  held.reset();
  waiter.join();
  EXPECT_TRUE(saw_it_given_back);
}

}  // namespace
}  // namespace halvora::app
