#pragma once

#include <functional>

#include "halvora/base/result.hpp"
#include "halvora/base/secret.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/net/http_client.hpp"
#include "halvora/net/request.hpp"

namespace halvora::exports {

// Makes the request of one attempt; a streamed body can be read only once, so every attempt
// builds its request anew (opening the file again).
using RequestBuilder = std::function<Result<net::Request>()>;

// Every request of the exports and imports goes through here: "Authorization: Bearer {token}"
// (the empty token too: the service's refusal is then the answer), and a throttled answer (429,
// or 503 with Retry-After) waited out through the connection's sleeper and sent again, at most
// graph::k_max_throttle_retries times. Gives the last answer whatever its status; errors are the
// builder's and the HTTP client's.
Result<net::Response> send_to_service(const graph::Connection& connection,
                                      const base::Secret& token, const RequestBuilder& build);

}  // namespace halvora::exports
