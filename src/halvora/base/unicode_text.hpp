#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvora::base {

// Names that users type and compare (folder names, exclusion lists) are UTF-8 text, not protocol
// text: these work on Unicode code points. Bytes that are not valid UTF-8 are kept as they are.

// `text` without leading and trailing Unicode white space (the White_Space property: blanks,
// tabs, line breaks, no-break and ideographic spaces, ...).
std::string_view trim_unicode_space(std::string_view text);

// The pieces of a list typed as text ("Junk Email, Deleted Items"): `text` split at every
// `separator`, each piece trimmed of Unicode white space. Empty pieces are kept, in their place.
std::vector<std::string_view> split_trimmed(std::string_view text, char separator);

// Full Unicode lower-casing: "İ" becomes "i" with a combining dot, a final capital sigma becomes
// "ς", every other letter its lower-case form.
std::string unicode_lower(std::string_view text);

// The letters and digits of `text` (Unicode alphabetic and numeric characters), in their order;
// everything else (spaces, punctuation, symbols, bytes that are not UTF-8) is dropped.
std::string keep_alphanumeric(std::string_view text);

// `text` in lower-case ASCII: ASCII kept as it is (lower-cased), Latin letters with diacritics
// turned into their base letters ("É" gives "e", "ß" gives "ss"), everything else dropped.
std::string ascii_base_letters(std::string_view text);

}  // namespace halvora::base
