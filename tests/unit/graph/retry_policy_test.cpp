#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "fake_clock.hpp"
#include "halvora/graph/retry_policy.hpp"

namespace halvora::graph {
namespace {

TEST(RetryPolicy, ThrottlingWaitsAndA401RenewsOnce) {
  struct Case {
    const char* name;
    int status;
    std::optional<std::string_view> retry_after;
    RetryState before;
    RetryAction action;
    long wait;
  };
  using namespace std::chrono_literals;
  const Case cases[] = {
      {"success", 200, std::nullopt, {}, RetryAction::answer, 0},
      {"not found", 404, std::nullopt, {}, RetryAction::answer, 0},
      {"429 asks for 7 s", 429, "7", {}, RetryAction::wait_resend, 7},
      {"429 without header waits 3 s", 429, std::nullopt, {}, RetryAction::wait_resend, 3},
      {"503 with Retry-After", 503, "2", {}, RetryAction::wait_resend, 2},
      {"503 alone is an answer", 503, std::nullopt, {}, RetryAction::answer, 0},
      {"retries spent", 429, "1", {5, 0, 5s, 0s}, RetryAction::answer, 0},
      {"last retry", 429, "1", {4, 0, 4s, 0s}, RetryAction::wait_resend, 1},
      {"wait budget spent", 429, "300", {4, 0, 1400s, 0s}, RetryAction::answer, 0},
      {"first 401", 401, std::nullopt, {}, RetryAction::renew_resend, 0},
      {"401 after a renewal", 401, std::nullopt, {0, 1, 0s, 0s}, RetryAction::answer, 0},
      {"401 after throttling", 401, std::nullopt, {2, 0, 6s, 0s}, RetryAction::renew_resend, 0},
  };
  const RetryPolicy policy;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = c.before;
    EXPECT_EQ(policy.decide(c.status, c.retry_after, state), c.action);
    if (c.action == RetryAction::wait_resend) {
      EXPECT_EQ(state.next_wait.count(), c.wait);
      EXPECT_EQ(state.throttle_retries, c.before.throttle_retries + 1);
      EXPECT_EQ(state.waited, c.before.waited + state.next_wait);
    }
    if (c.action == RetryAction::renew_resend) {
      EXPECT_EQ(state.renewals, c.before.renewals + 1);
    }
  }
}

// Page commands wait out throttling for a minute at most and never renew the caller's token;
// answers that ask for no wait end after a bounded number of tries instead of looping.
TEST(RetryPolicy, PageCommandsStopWithinAMinuteOrABoundedCount) {
  const auto policy = RetryPolicy::for_page_commands();
  RetryState state;
  int resends = 0;
  while (policy.decide(429, "0", state) == RetryAction::wait_resend) ASSERT_LT(++resends, 1000);
  EXPECT_GT(resends, 5);

  RetryState waited;
  while (policy.decide(429, "7", waited) == RetryAction::wait_resend) {
  }
  EXPECT_LE(waited.waited.count(), 60);
  RetryState refused;
  EXPECT_EQ(policy.decide(401, std::nullopt, refused), RetryAction::answer);
}

// An exchange repeated by its caller pauses between attempts only, and ends at the first success,
// at an error that is not to be repeated, or with the last error once the pauses are spent.
TEST(RetryPolicy, RepeatedAttemptsPauseBetweenAndEndAtTheFirstFinalAnswer) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::vector<int> answers;  // the status of each attempt's error; 0 succeeds
    int attempts;
    std::vector<std::chrono::milliseconds> waits;
    int status;  // of the final error; 0 for success
  };
  const Case cases[] = {
      {"first attempt succeeds", {0}, 1, {}, 0},
      {"third attempt succeeds", {404, 403, 0}, 3, {5s, 10s}, 0},
      {"an error not repeated", {500}, 1, {}, 500},
      {"pauses spent", {404, 404, 404, 404, 404, 404}, 5, {5s, 10s, 20s, 40s}, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordingSleeper sleeper;
    int attempts = 0;
    const auto answer = repeat_attempts<int>(
        sleeper, RetryPolicy::for_new_group_plans(),
        [&]() -> Result<int> {
          const int status = c.answers.at(static_cast<std::size_t>(attempts++));
          if (status == 0) return attempts;
          return fail(Error(ErrorKind::refused, "refused", status));
        },
        [](const Error& error) { return error.status == 404 || error.status == 403; });
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(sleeper.waits(), c.waits);
    EXPECT_EQ(answer.has_value(), c.status == 0);
    if (!answer) {
      EXPECT_EQ(answer.error().status, c.status);
    }
  }
}

}  // namespace
}  // namespace halvora::graph
