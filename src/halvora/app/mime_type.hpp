#pragma once

#include <string_view>

namespace halvora::app {

// The MIME type of a page file: a picture other than SVG is recognised by its first bytes;
// everything else by its extension.
std::string_view mime_type_of(std::string_view key, std::string_view content);

}  // namespace halvora::app
