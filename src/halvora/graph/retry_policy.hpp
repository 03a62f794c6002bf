#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "halvora/base/clock.hpp"
#include "halvora/base/result.hpp"

namespace halvora::graph {

// What to do with an answer.
enum class RetryAction {
  answer,        // it is the answer, whatever its status
  wait_resend,   // throttled: wait as long as it asks, then send again
  renew_resend,  // 401: send again once with a renewed token
};

// What one request has spent of its policy so far.
struct RetryState {
  int throttle_retries = 0;
  int renewals = 0;
  std::chrono::seconds waited{0};
  std::chrono::seconds next_wait{0};  // set by decide for wait_resend
};

// When a request is sent again: a throttled answer (429, or 503 with Retry-After) after the wait
// it asks for, while retries and the total wait last; a 401 once with a renewed token.
struct RetryPolicy {
  int max_throttle_retries = 5;
  std::chrono::seconds total_wait{1500};
  int max_renewals = 1;
  // An exchange that its caller sends again after a failure the answers above do not cover (a
  // chunk whose exchange broke, a group the service has not spread yet): the pause before each
  // further attempt, and a wait before the first one for a change that has to settle.
  std::span<const std::chrono::seconds> repeat_pauses{};
  std::chrono::seconds settle{0};

  // The policy of the page's commands: they send with the caller's token, which cannot be
  // renewed, and wait out throttling while the waits add up to at most a minute, so a page
  // command answers within about a minute however busy the service is. The count is bounded as
  // well: answers that ask for no wait at all would never use up the minute.
  static RetryPolicy for_page_commands();
  // A chunk of an upload session whose exchange failed: two more attempts, 2 s apart.
  static RetryPolicy for_upload_chunks();
  // A group made moments ago answers Planner with 404 (or 403) until it has reached the service:
  // a plan is created in it after a 5 s settle, and again after 5, 10, 20 and 40 s.
  static RetryPolicy for_new_group_plans();

  // The action for an answer of `status` with that Retry-After header, counted into `state`.
  RetryAction decide(int status, std::optional<std::string_view> retry_after,
                     RetryState& state) const;
};

// Runs `attempt` until it succeeds, `repeatable` turns its error down, or the policy's
// `repeat_pauses` are spent, pausing between attempts; the last error otherwise.
template <typename T>
Result<T> repeat_attempts(base::Sleeper& sleeper, const RetryPolicy& policy,
                          const std::function<Result<T>()>& attempt,
                          const std::function<bool(const Error&)>& repeatable) {
  for (std::size_t pause = 0;; ++pause) {
    auto answer = attempt();
    if (answer || pause == policy.repeat_pauses.size() || !repeatable(answer.error())) {
      return answer;
    }
    sleeper.sleep_for(policy.repeat_pauses[pause]);
  }
}

}  // namespace halvora::graph
