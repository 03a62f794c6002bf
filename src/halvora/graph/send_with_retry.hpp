#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "halvora/auth/shared_credential.hpp"
#include "halvora/base/result.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/net/http_client.hpp"
#include "halvora/net/request.hpp"

namespace halvora::graph {

// A throttled answer is resent after the wait it asks for, at most this many times, so one call
// sends a request at most 6 times and waits at most 5 times.
inline constexpr int k_max_throttle_retries = 5;

// The wait that a Retry-After header asks for: whole seconds ("+" allowed, digits only, fitting
// 64 bits), 3 seconds when the header is absent or has any other form (a fraction, a date, a
// sign), and never more than 300 seconds.
std::chrono::seconds retry_after_wait(std::optional<std::string_view> header);

// Whether an answer is throttling: 429, or 503 with a Retry-After header.
bool is_throttled(const net::Response& response);

// Prints "Rate limited {status}. Sleeping {n} seconds" and waits, through the connection's
// sleeper, as long as a throttled answer asked.
void pause_for_throttling(const Connection& connection, int status, std::chrono::seconds wait);

// Sends copies of `request` until an answer is not throttling or the retries are spent, waiting
// between sends and printing "Rate limited {status}. Sleeping {n} seconds". Gives that last
// answer whatever its status. Errors: "Cannot clone request for retry" (an invalid request or a
// stream body; nothing is sent) and the HTTP client's transport errors (not retried).
Result<net::Response> send_until_answered(const Connection& connection,
                                          const net::Request& request);

// As send_until_answered, but only a 2xx answer is a response: a throttled last answer gives
// "Max retries for 429 reached" (or 503), any other status "API Error {status}: {body}".
Result<net::Response> send_with_retry(const Connection& connection, const net::Request& request);

// The error that send_with_retry gives for an answer that is not a success (the body is read
// here): kind `throttled` for a throttled answer, otherwise net::api_error with the status and
// the service's code; for callers that look at some refusals themselves before giving up.
Error refusal(net::Response& response);

// send_with_retry with "Authorization: Bearer {token}" of the side's credential; when no token
// can be had the request goes with an empty one and the service's refusal is the answer.
Result<net::Response> send_authorised(const Connection& connection,
                                      auth::SharedCredential& credential, net::Request request,
                                      auth::Resource resource = auth::Resource::graph);

}  // namespace halvora::graph
