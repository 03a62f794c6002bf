/*
 * Picks the content type of a page file from its first bytes where they show a picture, and
 * otherwise from the ending of its key, so a PNG stored under a .js key is still called image/png.
 * Endings match by case, and the result points to a string literal, so it outlives both arguments.
 */
#include "halvora/app/mime_type.hpp"

#include <array>
#include <utility>

namespace halvora::app {

namespace {

std::string_view sniffed_picture(std::string_view content) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> k_magic{{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"GIF8", "image/gif"},
      {std::string_view("\0\0\1\0", 4), "image/x-icon"},
      {"BM", "image/bmp"},
  }};
  for (const auto& [magic, type] : k_magic) {
    if (content.starts_with(magic)) return type;
  }
  // RIFF containers hold other media too, so bytes 8 to 11 must name WEBP; the size test keeps
  // substr within range.
  if (content.size() >= 12 && content.starts_with("RIFF") && content.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  return {};
}

}  // namespace

std::string_view mime_type_of(std::string_view key, std::string_view content) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> k_by_extension{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  // SVG is text without a signature, so its key alone decides.
  if (!key.ends_with(".svg")) {
    if (auto picture = sniffed_picture(content); !picture.empty()) return picture;
  }
  for (const auto& [extension, type] : k_by_extension) {
    if (key.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace halvora::app
