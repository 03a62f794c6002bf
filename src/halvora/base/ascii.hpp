#pragma once

#include <string>
#include <string_view>

namespace halvora::base {

// Comparison and case of protocol text (header names, schemes, charsets): ASCII letters only.
bool equals_ignoring_case(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view text);

}  // namespace halvora::base
