#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "halvora/auth/token_source.hpp"
#include "halvora/base/result.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/graph/retry_policy.hpp"
#include "halvora/net/http_client.hpp"
#include "halvora/net/request.hpp"

namespace halvora::graph {

// The wait that a Retry-After header asks for: whole seconds ("+" allowed, digits only, fitting
// 64 bits), 3 seconds when the header is absent or has any other form (a fraction, a date, a
// sign), and never more than 300 seconds.
std::chrono::seconds retry_after_wait(std::optional<std::string_view> header);

// Whether an answer is throttling: 429, or 503 with a Retry-After header.
bool is_throttled(const net::Response& response);

// Prints "Rate limited {status}. Sleeping {n} seconds" and waits, through the connection's
// sleeper, as long as a throttled answer asked.
void pause_for_throttling(const Connection& connection, int status, std::chrono::seconds wait);

// A new copy of the request for each send, so that a streamed body is built again for a resend.
using RequestMaker = std::function<Result<net::Request>()>;

// How requests are authorised: "Authorization: Bearer {token}" from `tokens` for `resource`, or
// nothing when `tokens` is null. A token that cannot be had is sent empty, so the service's
// refusal is the answer.
struct Bearer {
  auth::TokenSource* tokens = nullptr;
  auth::Resource resource = auth::Resource::graph;
};

// Sends requests from `make` as `policy` says: a throttled answer is resent after the wait it
// asks for, printing "Rate limited {status}. Sleeping {n} seconds"; a 401 is resent once with a
// renewed token. Gives the last answer whatever its status. Errors: those of `make` and the
// HTTP client's transport errors (not retried).
Result<net::Response> send_until_answered(const Connection& connection, const Bearer& bearer,
                                          const RequestMaker& make, const RetryPolicy& policy = {});

// send_until_answered of copies of `request`, unauthorised unless it carries its own header.
// Error "Cannot clone request for retry" for an invalid request or a stream body (nothing is
// sent).
Result<net::Response> send_until_answered(const Connection& connection,
                                          const net::Request& request);

// As send_until_answered, but only a 2xx answer is a response: otherwise `refusal`.
Result<net::Response> send_with_retry(const Connection& connection, const net::Request& request);

// A copy maker for `request`, failing with "Cannot clone request for retry".
RequestMaker copies_of(const net::Request& request);

// The error for an answer that is not a success (the body is read here): kind `throttled` with
// "Max retries for 429 reached" (or 503) for a throttled answer, otherwise net::api_error with
// the status and the service's code; for callers that look at some refusals before giving up.
Error refusal(net::Response& response);

// The answer when it is a success, else the refusal as the error.
Result<net::Response> success_or_refusal(Result<net::Response> response);

}  // namespace halvora::graph
