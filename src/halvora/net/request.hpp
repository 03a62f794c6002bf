#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvora/base/result.hpp"
#include "halvora/base/secret.hpp"

namespace halvora::net {

struct Header {
  std::string name;
  std::string value;
};

// Bytes that are read once, in order: a file, or the body of another response on its way to an
// upload. A request with such a body cannot be sent twice.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Fills the front of `into`; 0 means the end. An error ends the request that reads it.
  virtual Result<std::size_t> read(std::span<char> into) = 0;
  // The number of bytes, when known before the first read (Content-Length instead of chunks).
  virtual std::optional<std::uint64_t> size() const = 0;
};

// A request described but not yet sent. An in-memory body is shared between copies, so that a
// retry sends the same bytes without copying them.
class Request {
 public:
  Request(std::string method, std::string url);
  static Request get(std::string url) { return Request("GET", std::move(url)); }
  static Request post(std::string url) { return Request("POST", std::move(url)); }
  static Request put(std::string url) { return Request("PUT", std::move(url)); }

  Request(Request&&) = default;
  Request& operator=(Request&&) = default;

  // Builders, for a request in a variable or in an expression: send(Request::get(u).bearer(t)).
  Request& header(std::string name, std::string value) &;
  Request& bearer(const base::Secret& token) &;      // Authorization: Bearer {token}
  Request& body(std::string bytes) &;                // no Content-Type of its own
  Request& json_body(const nlohmann::json& body) &;  // Content-Type: application/json
  Request& form_body(const std::vector<std::pair<std::string, std::string>>& fields) &;
  Request& stream_body(std::unique_ptr<BodySource> source) &;
  Request&& header(std::string name, std::string value) && {
    return std::move(header(std::move(name), std::move(value)));
  }
  Request&& bearer(const base::Secret& token) && { return std::move(bearer(token)); }
  Request&& body(std::string bytes) && { return std::move(body(std::move(bytes))); }
  Request&& json_body(const nlohmann::json& value) && { return std::move(json_body(value)); }
  Request&& form_body(const std::vector<std::pair<std::string, std::string>>& fields) && {
    return std::move(form_body(fields));
  }
  Request&& stream_body(std::unique_ptr<BodySource> source) && {
    return std::move(stream_body(std::move(source)));
  }

  const std::string& method() const { return m_method; }
  const std::string& url() const { return m_url; }
  const std::vector<Header>& headers() const { return m_headers; }
  std::optional<std::string_view> header_value(std::string_view name) const;

  // A copy for another attempt, or nothing when the request cannot be sent as described (a URL
  // that is not absolute http(s), a header name or value that is not allowed) or its body can be
  // read only once.
  std::optional<Request> try_clone() const;
  bool is_valid() const;

  // For the client that sends it.
  const std::shared_ptr<const std::string>& memory_body() const { return m_memory_body; }
  std::unique_ptr<BodySource> take_stream_body() { return std::move(m_stream_body); }
  bool has_stream_body() const { return m_stream_body != nullptr; }

 private:
  std::string m_method;
  std::string m_url;
  std::vector<Header> m_headers;
  std::shared_ptr<const std::string> m_memory_body;
  std::unique_ptr<BodySource> m_stream_body;
};

}  // namespace halvora::net
