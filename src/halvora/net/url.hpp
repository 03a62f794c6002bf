#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvora::net {

// One path segment, percent-encoded: everything but the unreserved characters of RFC 3986
// (letters, digits, "-", ".", "_", "~") becomes %XX, so an id or a name can never add a "/",
// a "?" or a "#" to the URL it is put in.
std::string encode_path_segment(std::string_view segment);

// One value of a query string ("$filter=" + encode_query_value(...)): like a path segment, but
// the characters that OData expressions use and a query allows stay readable ("$", "'", "(", ")",
// ",", ":", "@", "/").
std::string encode_query_value(std::string_view value);

// An OData string literal for a $filter clause: the text in single quotes, each quote inside it
// doubled ("O'Brien" gives 'O''Brien'); not yet encoded for the query.
std::string odata_literal(std::string_view text);

// An application/x-www-form-urlencoded body from name/value pairs, in their order.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

// Scheme, host and port of an absolute http or https URL; the port is filled in from the scheme
// when the URL has none, and scheme and host are lower-cased.
struct Origin {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const Origin&, const Origin&) = default;
};
std::optional<Origin> origin_of(std::string_view url);

// Whether both URLs are absolute and share scheme, host and port (where a bearer token may go).
bool same_origin(std::string_view a, std::string_view b);

}  // namespace halvora::net
