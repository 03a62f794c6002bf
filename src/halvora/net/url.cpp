/*
 * Percent-encodes text for paths, queries and forms, and takes the origin out of a URL. The
 * encoders share one loop and differ only in which extra characters they leave readable.
 * `same_origin` compares what `origin_of` parsed, so a URL that does not parse matches nothing,
 * not even itself.
 */
#include "halvora/net/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "halvora/base/ascii.hpp"

namespace halvora::net {

namespace {

constexpr char k_hex[] = "0123456789ABCDEF";

bool is_unreserved(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

// Works byte by byte, so "é" in UTF-8 becomes "%C3%A9". A "%" is escaped too, which means text
// that is already encoded gets encoded twice.
std::string encode(std::string_view text, std::string_view also_allowed) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c) || also_allowed.find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high four bits come first: "/" is 0x2F, so digits 2 and 15 give "%2F".
      out.push_back(k_hex[c >> 4]);
      out.push_back(k_hex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace

std::string encode_path_segment(std::string_view segment) { return encode(segment, ""); }

// "&", "=", "+" and "#" are still escaped, so a value cannot end its parameter or the query.
std::string encode_query_value(std::string_view value) { return encode(value, "$'(),:@/"); }

std::string odata_literal(std::string_view text) {
  std::string literal = "'";
  for (const char c : text) {
    literal.push_back(c);
    if (c == '\'') literal.push_back('\'');
  }
  literal.push_back('\'');
  return literal;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    // Each pair adds at least its "=", so the body is non-empty from the second pair on, even when
    // the names are empty. A space in a field becomes "%20".
    if (!body.empty()) body.push_back('&');
    body += encode(name, "");
    body.push_back('=');
    body += encode(value, "");
  }
  return body;
}

std::optional<Origin> origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  Origin origin;
  origin.scheme = base::ascii_lower(url.substr(0, scheme_end));
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  auto authority = url.substr(scheme_end + 3);
  // The cut comes before the search for "@" and ":", as either may also occur in the path or
  // query.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  std::string_view port_text;
  // An IPv6 host has colons of its own, so the port is looked for only after the "]". The brackets
  // stay in the host.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    origin.host = base::ascii_lower(authority.substr(0, close + 1));
    const auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port_text = rest.substr(1);
    }
  } else {
    const auto colon = authority.find(':');
    origin.host = base::ascii_lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (origin.host.empty()) return std::nullopt;
  if (port_text.empty()) {
    origin.port = origin.scheme == "https" ? 443 : 80;
  } else {
    const auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), origin.port);
    // Both checks are needed: 70000 does not fit 16 bits and sets the error, while "80a" parses as
    // 80 but stops before the end.
    if (error != std::errc{} || end != port_text.data() + port_text.size()) return std::nullopt;
  }
  return origin;
}

bool same_origin(std::string_view a, std::string_view b) {
  const auto first = origin_of(a);
  const auto second = origin_of(b);
  return first && second && *first == *second;
}

}  // namespace halvora::net
