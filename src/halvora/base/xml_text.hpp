#pragma once

#include <string>
#include <string_view>

namespace halvora::base {

// The kind of document an escaped text goes into.
enum class Markup {
  xml,   // the apostrophe as "&apos;"; the control characters that XML 1.0 cannot carry (all
         // below U+0020 but tab, line feed and carriage return) dropped
  html,  // the apostrophe as "&#39;", which every HTML reader knows; every other character kept
};

// Text or an attribute value for a document: & < > " ' escaped, so no value can change the
// document's structure.
std::string xml_escape(std::string_view text, Markup markup = Markup::xml);

}  // namespace halvora::base
