#pragma once

// The small part of OData's query language that the fake collections understand: `$select` and
// `$filter` expressions of comparisons joined by " and ". A filter outside that part is refused,
// so a client that sends something else finds out instead of getting everything.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvora::fake {

struct FilterClause {
  std::string property;  // "mail", "start/dateTime", ...
  std::string op;        // "eq", "ne", "ge", "gt", "le", "lt"
  std::string value;     // a string literal's text with its doubled quotes undone, or the raw token
  bool quoted = false;
};

// "mail eq 'a''b@x.com' and createdDateTime ge 2024-01-01T00:00:00Z"; nothing when the text has
// another form.
std::optional<std::vector<FilterClause>> parse_filter(std::string_view text);

// Whether `lhs op rhs` holds for two ordered values.
template <class T>
bool compare(const T& lhs, std::string_view op, const T& rhs) {
  if (op == "eq") return lhs == rhs;
  if (op == "ne") return lhs != rhs;
  if (op == "ge") return lhs >= rhs;
  if (op == "gt") return lhs > rhs;
  if (op == "le") return lhs <= rhs;
  if (op == "lt") return lhs < rhs;
  return false;
}

// The members named by a `$select` text ("id,subject"), plus "id" and "@odata.etag"; the object
// unchanged when `select` is empty.
nlohmann::json select_members(const nlohmann::json& object, std::string_view select);

}  // namespace halvora::fake
