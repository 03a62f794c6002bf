#pragma once

#include <string>
#include <string_view>

namespace halvora::base {

// Text or an attribute value for an XML document: & < > " ' escaped, and the control characters
// that XML 1.0 cannot carry (all below U+0020 but tab, line feed and carriage return) dropped, so
// no value can change the document's structure.
std::string xml_escape(std::string_view text);

}  // namespace halvora::base
