/*
 * Decides what to do with one HTTP answer at a time: keep it, resend after a wait, or resend with
 * a renewed token. The counts live in the caller's RetryState, which must be carried across all
 * sends of one request.
 */
#include "halvora/graph/retry_policy.hpp"

#include "halvora/graph/send_with_retry.hpp"

namespace halvora::graph {

namespace {

// The policies hold only spans over these arrays, so the arrays need static storage.
constexpr std::chrono::seconds k_chunk_pauses[] = {std::chrono::seconds(2),
                                                   std::chrono::seconds(2)};
constexpr std::chrono::seconds k_new_group_pauses[] = {
    std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(20),
    std::chrono::seconds(40)};

}  // namespace

RetryPolicy RetryPolicy::for_page_commands() {
  return {.max_throttle_retries = 60, .total_wait = std::chrono::seconds(60), .max_renewals = 0};
}

RetryPolicy RetryPolicy::for_upload_chunks() {
  return {.repeat_pauses = k_chunk_pauses};
}

RetryPolicy RetryPolicy::for_new_group_plans() {
  return {.repeat_pauses = k_new_group_pauses, .settle = std::chrono::seconds(5)};
}

RetryAction RetryPolicy::decide(int status, std::optional<std::string_view> retry_after,
                                RetryState& state) const {
  if (status == 401 && state.renewals < max_renewals) {
    ++state.renewals;
    return RetryAction::renew_resend;
  }
  const bool throttled = status == 429 || (status == 503 && retry_after.has_value());
  if (!throttled || state.throttle_retries >= max_throttle_retries) return RetryAction::answer;
  const auto wait = retry_after_wait(retry_after);
  // Tested before the wait is spent: with 60 s allowed and 50 s waited, 10 s more is accepted and
  // 11 s ends the retries.
  if (state.waited + wait > total_wait) return RetryAction::answer;
  ++state.throttle_retries;
  state.waited += wait;
  state.next_wait = wait;
  return RetryAction::wait_resend;
}

}  // namespace halvora::graph
