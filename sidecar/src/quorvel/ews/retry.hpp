#pragma once

#include <chrono>
#include <functional>

#include "halvora/base/clock.hpp"
#include "quorvel/ews/failure.hpp"
#include "quorvel/output/records.hpp"

namespace quorvel::ews {

// Where the retry rule writes its WARN records and how it waits.
struct RetryPolicy {
  output::RecordWriter& records;
  halvora::base::Sleeper& sleeper;
};

inline constexpr int k_max_transient_attempts = 3;
inline constexpr int k_max_throttled_attempts = 10;
inline constexpr std::chrono::minutes k_max_back_off{5};

// The wait before the next attempt, or nothing when `failed` ends the request: response errors
// and a refused token at once, transient failures after 3 attempts (waits of 2 and 4 s),
// throttling after 10 (BackOffMilliseconds when the service gives it, at most five minutes, else
// 5 s times the throttled attempts). Writes the WARN record of each wait.
std::optional<std::chrono::milliseconds> next_wait(const RetryPolicy& policy, const Failure& failed,
                                                   int& transient, int& throttled);

// ExecuteWithRetry: runs `action` (a fresh request each time) until it succeeds or the rule above
// gives up, and gives the last failure unchanged.
template <class T>
EwsResult<T> execute_with_retry(const RetryPolicy& policy,
                                const std::function<EwsResult<T>()>& action) {
  int transient = 0;
  int throttled = 0;
  for (;;) {
    auto result = action();
    if (result) return result;
    const auto wait = next_wait(policy, result.error(), transient, throttled);
    if (!wait) return result;
    policy.sleeper.sleep_for(*wait);
  }
}

// The same for a lambda.
template <class T, class Action>
EwsResult<T> with_retry(const RetryPolicy& policy, Action action) {
  return execute_with_retry<T>(policy, std::function<EwsResult<T>()>(std::move(action)));
}

}  // namespace quorvel::ews
