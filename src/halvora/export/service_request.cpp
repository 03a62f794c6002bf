/*
 * Sends a request with its bearer token and, while the service throttles, waits and sends a newly
 * built one.
 */
#include "halvora/export/service_request.hpp"

#include "halvora/graph/send_with_retry.hpp"

namespace halvora::exports {

Result<net::Response> send_to_service(const graph::Connection& connection,
                                      const base::Secret& token, const RequestBuilder& build) {
  for (int retries = 0;; ++retries) {
    auto request = build();
    if (!request) return fail(request.error());
    request->bearer(token);
    auto response = connection.http.send(std::move(*request));
    // Client errors are returned without a retry. The count is compared after sending, so a limit
    // of 3 would allow four sends.
    if (!response || !graph::is_throttled(*response) || retries == graph::k_max_throttle_retries) {
      return response;
    }
    const auto wait = graph::retry_after_wait(response->header("Retry-After"));
    graph::pause_for_throttling(connection, response->status(), wait);
  }
}

}  // namespace halvora::exports
