#pragma once

#include <chrono>
#include <optional>
#include <string_view>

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

  // The policy of the page's commands: they send with the caller's token, which cannot be
  // renewed, and wait out throttling while the waits add up to at most a minute, so a page
  // command answers within about a minute however busy the service is. The count is bounded as
  // well: answers that ask for no wait at all would never use up the minute.
  static RetryPolicy for_page_commands();

  // The action for an answer of `status` with that Retry-After header, counted into `state`.
  RetryAction decide(int status, std::optional<std::string_view> retry_after,
                     RetryState& state) const;
};

}  // namespace halvora::graph
