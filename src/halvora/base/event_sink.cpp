/*
 * Tests event names against the permitted characters and words the error for a refused one.
 */
#include "halvora/base/event_sink.hpp"

#include <algorithm>
#include <cctype>

namespace halvora::base {

bool is_valid_event_name(std::string_view name) {
  // std::all_of is true for an empty range, so the empty name is refused separately.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' ||
           c == '_';
  });
}

std::string invalid_event_name_error(std::string_view name) {
  return "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`: `" +
         std::string(name) + "`";
}

}  // namespace halvora::base
