#pragma once

#include <expected>
#include <string>

namespace halvora {

// Operations that can fail give their value or an error text; the text reaches the report or the
// page unchanged, so it is written for the user, not for a developer.
template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace halvora
