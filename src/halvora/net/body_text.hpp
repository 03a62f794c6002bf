#pragma once

#include <string>
#include <string_view>

namespace halvora::net {

// A response body as UTF-8 text. A byte-order mark decides the encoding; otherwise the charset
// parameter of the Content-Type does, and UTF-8 serves when there is none or it names no
// encoding this system knows. Invalid sequences become U+FFFD, so the text is always valid UTF-8.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

}  // namespace halvora::net
