/*
 * Escapes text in a single pass over the input, so the ampersand of an inserted entity is not
 * escaped again.
 */
#include "halvora/base/xml_text.hpp"

namespace halvora::base {

std::string xml_escape(std::string_view text, Markup markup) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += markup == Markup::xml ? "&apos;" : "&#39;";
        break;
      default:
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // be dropped as control characters.
        if (markup == Markup::xml && static_cast<unsigned char>(c) < 0x20 && c != '\t' &&
            c != '\n' && c != '\r') {
          break;
        }
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace halvora::base
