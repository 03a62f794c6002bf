#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/result.hpp"
#include "halvora/net/request.hpp"

namespace halvora::net {

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout{30'000};
  // A transfer that moves no byte for this long is aborted; there is no total time limit, so a
  // large download may take hours while a stalled one cannot hang a run.
  std::chrono::seconds stall_timeout{120};
  long max_redirects = 10;
};

class Transfer;

// An answer whose body has not been read yet. The body is read once, by one of the readers.
// Dropping it with at most 64 KiB of its body still to come (by its Content-Length) reads that
// rest first, so that its connection is kept; dropping it earlier closes its connection.
class Response {
 public:
  explicit Response(std::unique_ptr<Transfer> transfer);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const;
  // The URL that answered, after redirects.
  const std::string& url() const;
  const std::vector<Header>& headers() const;
  std::optional<std::string> header(std::string_view name) const;
  // The body's length from Content-Length, when the answer gives it as a plain number.
  std::optional<std::uint64_t> content_length() const;

  // The next bytes of the body into the front of `into`; 0 at its end.
  Result<std::size_t> read(std::span<char> into);
  // Reads exactly `count` bytes, fewer only at the end of the body.
  Result<std::string> read_up_to(std::size_t count);
  Result<std::string> bytes();
  // The body decoded by its charset (see decode_body_text).
  Result<std::string> text();
  // The body parsed as JSON; "error decoding response body for url (...)" when it is not JSON.
  Result<nlohmann::json> json();
  // Hands the body to `sink` piece by piece; the sink's error ends the transfer.
  Status stream_to(const std::function<Status(std::string_view)>& sink);

 private:
  std::unique_ptr<Transfer> m_transfer;
};

// A response body as the body of another request (a download passed on to an upload).
std::unique_ptr<BodySource> body_from(Response response);

// The one HTTP client of a run, shared by every thread at once. It is the only place that speaks
// to libcurl: DNS answers and TLS sessions are shared between all transfers, connections are
// kept in a pool of transfer handles and reused, HTTP/2 is used where the server offers it, and
// the system proxy variables (http_proxy, https_proxy, no_proxy) are honoured. Redirects are
// followed; Authorization never goes to another scheme, host or port.
class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Any status is a response; only an exchange that fails is an error, with the texts
  // "error sending request for url (URL)" and "error following redirect for url (URL)", the URL
  // redacted. The body of the request is taken from it; a streamed body whose source fails or
  // ends before the size it gave fails the request with "request or response body error for
  // url (URL)".
  Result<Response> send(Request request);

  class Impl;

 private:
  std::shared_ptr<Impl> m_impl;
};

// The error texts of failed exchanges, the URL redacted: "{kind} for url ({url})".
std::string sending_error(std::string_view url);
std::string redirect_error(std::string_view url);
std::string body_error(std::string_view url);
std::string decoding_error(std::string_view url);

}  // namespace halvora::net
