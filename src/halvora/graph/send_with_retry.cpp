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
  if (error != std::errc{} || end != digits.data() + digits.size()) return k_default_wait;
  return std::chrono::seconds(std::min<std::uint64_t>(seconds, k_longest_wait.count()));
}

bool is_throttled(const net::Response& response) {
  return response.status() == 429 ||
         (response.status() == 503 && response.header("Retry-After").has_value());
}

Result<net::Response> send_until_answered(const Connection& connection,
                                          const net::Request& request) {
  for (int retries = 0;; ++retries) {
    std::chrono::seconds wait{};
    int status = 0;
    {
      auto attempt = request.try_clone();
      if (!attempt) return fail("Cannot clone request for retry");
      auto response = connection.http.send(std::move(*attempt));
      if (!response) return fail(response.error());
      if (!is_throttled(*response) || retries == k_max_throttle_retries) return response;
      wait = retry_after_wait(response->header("Retry-After"));
      status = response->status();
    }  // the throttled answer is dropped before the wait, freeing its connection
    pause_for_throttling(connection, status, wait);
  }
}

void pause_for_throttling(const Connection& connection, int status, std::chrono::seconds wait) {
  std::cout << ("Rate limited " + std::to_string(status) + ". Sleeping " +
                std::to_string(wait.count()) + " seconds\n")
            << std::flush;
  if (wait.count() > 0) connection.sleeper.sleep_for(wait);
}

Result<net::Response> send_with_retry(const Connection& connection, const net::Request& request) {
  auto response = send_until_answered(connection, request);
  if (!response) return response;
  if (net::is_success(response->status())) return response;
  return fail(refusal(*response));
}

Error refusal(net::Response& response) {
  const int status = response.status();
  if (is_throttled(response)) {
    return Error(ErrorKind::throttled, "Max retries for " + std::to_string(status) + " reached",
                 status);
  }
  return net::api_error(status, response.text().value_or(""));
}

Result<net::Response> send_authorised(const Connection& connection,
                                      auth::SharedCredential& credential, net::Request request,
                                      auth::Resource resource) {
  const auto token = auth::token_or_empty(credential, resource);
  request.bearer(token);
  return send_with_retry(connection, request);
}

}  // namespace halvora::graph
