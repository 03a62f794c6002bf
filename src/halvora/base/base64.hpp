#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvora::base {

// Standard base64 with padding, as JSON bodies carry binary content ("contentBytes").
std::string base64_encode(std::string_view bytes);

// The bytes of a standard base64 text; nothing when it is not one (bad characters or length).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace halvora::base
