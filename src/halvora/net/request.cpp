/*
 * Builds a request piece by piece and checks it as a whole. The setters change the object and
 * return it, so calls chain, and none of them validates its input: a bad method, URL or header is
 * only noticed by `is_valid`, which `try_clone` also asks. The body sits in one of two slots,
 * shared bytes or a stream, and setting one empties the other.
 */
#include "halvora/net/request.hpp"

#include <algorithm>
#include <cctype>

#include "halvora/base/ascii.hpp"

#include "halvora/net/url.hpp"

namespace halvora::net {

namespace {

// An empty name fails, and so does "X Id" for its space. The cast matters because `isalnum` is
// undefined for negative values.
bool is_token(std::string_view name) {
  static constexpr std::string_view k_specials = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           k_specials.find(c) != std::string_view::npos;
  });
}

// CR or LF would end the header line early and let the rest of the value pass as another header.
// An empty value is allowed.
bool is_header_value(std::string_view value) {
  return std::ranges::none_of(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// `origin_of` looks no further than the authority, so the whole URL is scanned again for spaces
// and control characters.
bool is_url(std::string_view url) {
  return origin_of(url).has_value() &&
         std::ranges::none_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

}  // namespace

Request::Request(std::string method, std::string url)
    : m_method(std::move(method)), m_url(std::move(url)) {}

Request& Request::header(std::string name, std::string value) & {
  // Appends without replacing: a name set twice is kept twice, and `header_value` returns the
  // first.
  m_headers.push_back({std::move(name), std::move(value)});
  return *this;
}

Request& Request::bearer(const base::Secret& token) & {
  return header("Authorization", "Bearer " + token.reveal());
}

Request& Request::body(std::string bytes) & {
  m_stream_body.reset();
  m_memory_body = std::make_shared<const std::string>(std::move(bytes));
  return *this;
}

Request& Request::json_body(const nlohmann::json& body_value) & {
  header("Content-Type", "application/json");
  // With `replace`, invalid UTF-8 in a string becomes U+FFFD; the default handler would throw.
  return body(body_value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Request& Request::form_body(const std::vector<std::pair<std::string, std::string>>& fields) & {
  header("Content-Type", "application/x-www-form-urlencoded");
  // The `net::` is needed because the member of the same name hides the free function.
  return body(net::form_body(fields));
}

Request& Request::stream_body(std::unique_ptr<BodySource> source) & {
  m_memory_body.reset();
  m_stream_body = std::move(source);
  return *this;
}

// The view points into `m_headers`, so it must not be kept across a later call that adds a header.
std::optional<std::string_view> Request::header_value(std::string_view name) const {
  for (const auto& h : m_headers) {
    if (base::equals_ignoring_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

bool Request::is_valid() const {
  return is_token(m_method) && is_url(m_url) && std::ranges::all_of(m_headers, [](const Header& h) {
           return is_token(h.name) && is_header_value(h.value);
         });
}

std::optional<Request> Request::try_clone() const {
  if (m_stream_body != nullptr || !is_valid()) return std::nullopt;
  Request copy(m_method, m_url);
  copy.m_headers = m_headers;
  copy.m_memory_body = m_memory_body;
  return copy;
}

}  // namespace halvora::net
