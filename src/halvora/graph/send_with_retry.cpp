/*
 * Sends a request until the policy settles on an answer, with throttling waits and token renewal
 * in one loop. Each pass makes a fresh request, adds the current token, sends it and hands the
 * status to RetryPolicy::decide, while one RetryState runs through all passes. The other senders
 * build on that loop: copies_of turns a fixed request into a maker, and success_or_refusal turns a
 * non-2xx answer into an error.
 */
#include "halvora/graph/send_with_retry.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>

#include "halvora/net/status_text.hpp"

namespace halvora::graph {

namespace {

constexpr std::chrono::seconds k_default_wait{3};
constexpr std::chrono::seconds k_longest_wait{300};

}  // namespace

std::chrono::seconds retry_after_wait(std::optional<std::string_view> header) {
  if (!header) return k_default_wait;
  auto digits = *header;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return k_default_wait;
  }
  std::uint64_t seconds = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  // Digits too large for 64 bits end here and give 3 seconds, whereas 4000 parses and is cut to
  // 300 below.
  if (error != std::errc{} || end != digits.data() + digits.size()) return k_default_wait;
  return std::chrono::seconds(std::min<std::uint64_t>(seconds, k_longest_wait.count()));
}

bool is_throttled(const net::Response& response) {
  return response.status() == 429 ||
         (response.status() == 503 && response.header("Retry-After").has_value());
}

Result<net::Response> send_until_answered(const Connection& connection, const Bearer& bearer,
                                          const RequestMaker& make, const RetryPolicy& policy) {
  RetryState state;
  // Left unset when there is no token source, so no bearer is added to the request; a failed
  // lookup still sets it, to an empty secret.
  std::optional<base::Secret> token;
  if (bearer.tokens != nullptr) {
    token = bearer.tokens->token(bearer.resource).value_or(base::Secret());
  }
  for (;;) {
    int status = 0;
    {
      auto attempt = make();
      if (!attempt) return fail(attempt.error());
      if (token) attempt->bearer(*token);
      auto response = connection.http.send(std::move(*attempt));
      if (!response) return fail(response.error());
      status = response->status();
      const auto action = policy.decide(status, response->header("Retry-After"), state);
      if (action == RetryAction::renew_resend) {
        // A 401 can ask for renewal even when no token was sent. The error built here then makes
        // the loop return that 401 response itself, as it does when a renewal fails.
        auto renewed = token ? bearer.tokens->renew(bearer.resource, *token)
                             : Result<base::Secret>(fail("no token to renew"));
        if (!renewed) return response;
        token = std::move(*renewed);
        continue;
      }
      if (action == RetryAction::answer) return response;
    }  // the throttled answer is dropped before the wait, freeing its connection
    pause_for_throttling(connection, status, state.next_wait);
  }
}

RequestMaker copies_of(const net::Request& request) {
  // The maker keeps a reference, so the request must outlive it.
  return [&request]() -> Result<net::Request> {
    auto copy = request.try_clone();
    if (!copy) return fail("Cannot clone request for retry");
    return std::move(*copy);
  };
}

Result<net::Response> send_until_answered(const Connection& connection,
                                          const net::Request& request) {
  return send_until_answered(connection, Bearer{}, copies_of(request));
}

void pause_for_throttling(const Connection& connection, int status, std::chrono::seconds wait) {
  std::cout << ("Rate limited " + std::to_string(status) + ". Sleeping " +
                std::to_string(wait.count()) + " seconds\n")
            << std::flush;
  // A wait of 0 still prints the line but resends at once.
  if (wait.count() > 0) connection.sleeper.sleep_for(wait);
}

Result<net::Response> success_or_refusal(Result<net::Response> response) {
  if (!response || net::is_success(response->status())) return response;
  return fail(refusal(*response));
}

Result<net::Response> send_with_retry(const Connection& connection, const net::Request& request) {
  return success_or_refusal(send_until_answered(connection, request));
}

Error refusal(net::Response& response) {
  const int status = response.status();
  if (is_throttled(response)) {
    return Error(ErrorKind::throttled, "Max retries for " + std::to_string(status) + " reached",
                 status);
  }
  // A body that cannot be read counts as empty, so the error is still built from the status.
  return net::api_error(status, response.text().value_or(""));
}

}  // namespace halvora::graph
