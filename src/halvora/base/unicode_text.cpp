/*
 * Cleans and compares UTF-8 text by code point. Most functions first cut the text into units, each
 * a decoded code point or a single undecodable byte, then test or map the units and join the
 * result. A unit holds a view into the caller's text, so units and trimmed results are valid only
 * as long as that text is. Letter tests and lower-casing use a fixed C.UTF-8 locale, with plain
 * ASCII rules as the fallback when it cannot be opened.
 */
#include "halvora/base/unicode_text.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <vector>

namespace halvora::base {

namespace {

constexpr char32_t k_capital_dotted_i = 0x0130;
constexpr char32_t k_capital_sigma = 0x03A3;
constexpr char32_t k_final_sigma = 0x03C2;
constexpr char32_t k_combining_dot_above = 0x0307;

// One code point, or one byte that does not start a valid UTF-8 sequence (kept as it is).
struct Unit {
  char32_t code_point = 0;
  std::string_view bytes;
  bool valid = false;
};

// Decodes the unit that starts at `at`, which must be below text.size(). The lead byte gives the
// length and the top bits, and each continuation byte adds six more: C3 89 gives 3, then (3 << 6)
// | 9 = U+00C9. On failure only one byte is consumed, so decoding resumes at the very next byte
// and a valid character after a stray byte is not lost.
Unit next_unit(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    return {lead, text.substr(at, 1), true};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    // Continuation bytes land here, as do C0 and C1, which could only begin overlong forms, and F5
    // and above, which lie past U+10FFFF.
    return {0, text.substr(at, 1), false};
  }
  // Checked before the loop, which reads the continuation bytes without a bounds check of its own.
  if (at + length > text.size()) return {0, text.substr(at, 1), false};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0, text.substr(at, 1), false};
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  // Two-byte forms need no overlong check, since a lead of C2 or more already means at least
  // U+0080.
  if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    return {0, text.substr(at, 1), false};
  }
  return {value, text.substr(at, length), true};
}

// The units cover the text without gaps or overlap. The loop ends because a unit is at least one
// byte long.
std::vector<Unit> units_of(std::string_view text) {
  std::vector<Unit> units;
  for (std::size_t at = 0; at < text.size();) {
    units.push_back(next_unit(text, at));
    at += units.back().bytes.size();
  }
  return units;
}

// The inverse of next_unit() for a valid code point: U+03C2 is written as CF 82. The value is not
// checked, so callers must pass a real code point.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The C library's Unicode case tables (glibc's built-in C.UTF-8), whatever the process locale.
locale_t unicode_ctype() {
  // Opened once, on first use, and kept until the process ends. It is null when the C library has
  // no such locale, so callers test it before use.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

char32_t simple_lower(char32_t cp) {
  if (const auto locale = unicode_ctype()) {
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
  }
  return cp < 0x80 && cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
}

bool is_letter(const Unit& unit) {
  if (!unit.valid) return false;
  if (const auto locale = unicode_ctype()) {
    return iswalpha_l(static_cast<wint_t>(unit.code_point), locale) != 0;
  }
  return (unit.code_point >= 'A' && unit.code_point <= 'Z') ||
         (unit.code_point >= 'a' && unit.code_point <= 'z');
}

bool is_alphanumeric(const Unit& unit) {
  if (!unit.valid) return false;
  const auto cp = unit.code_point;
  if ((cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) {
    return true;
  }
  // ASCII is settled above without the locale, so only other characters depend on it; without the
  // locale they count as neither letter nor digit.
  if (cp < 0x80) return false;
  const auto locale = unicode_ctype();
  return locale && (iswalpha_l(static_cast<wint_t>(cp), locale) != 0 ||
                    iswdigit_l(static_cast<wint_t>(cp), locale) != 0);
}

// The base letters of U+00C0 to U+017F in lower case, one entry per code point ("" for the
// multiplication and division signs, which are not letters).
constexpr const char* k_latin_base[] = {
    // U+00C0
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    // U+00D0
    "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "ss",
    // U+00E0
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    // U+00F0
    "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "y",
    // U+0100
    "a", "a", "a", "a", "a", "a", "c", "c", "c", "c", "c", "c", "c", "c", "d", "d",
    // U+0110
    "d", "d", "e", "e", "e", "e", "e", "e", "e", "e", "e", "e", "g", "g", "g", "g",
    // U+0120
    "g", "g", "g", "g", "h", "h", "h", "h", "i", "i", "i", "i", "i", "i", "i", "i",
    // U+0130
    "i", "i", "ij", "ij", "j", "j", "k", "k", "k", "l", "l", "l", "l", "l", "l", "l",
    // U+0140
    "l", "l", "l", "n", "n", "n", "n", "n", "n", "n", "n", "n", "o", "o", "o", "o",
    // U+0150
    "o", "o", "oe", "oe", "r", "r", "r", "r", "r", "r", "s", "s", "s", "s", "s", "s",
    // U+0160
    "s", "s", "t", "t", "t", "t", "t", "t", "u", "u", "u", "u", "u", "u", "u", "u",
    // U+0170
    "u", "u", "u", "u", "w", "w", "y", "y", "y", "z", "z", "z", "z", "z", "z", "s"};

}  // namespace

// An invalid byte is never white space, so it stops the trimming from either side.
std::string_view trim_unicode_space(std::string_view text) {
  const auto units = units_of(text);
  std::size_t first = 0;
  std::size_t last = units.size();
  while (first < last && units[first].valid && is_unicode_space(units[first].code_point)) ++first;
  while (last > first && units[last - 1].valid && is_unicode_space(units[last - 1].code_point)) {
    --last;
  }
  // Text that is empty or all white space ends here; below, units[last - 1] needs at least one
  // unit left.
  if (first == last) return {};
  // The units point into `text`, so subtracting its start turns the first and last kept units back
  // into byte offsets.
  const auto begin = static_cast<std::size_t>(units[first].bytes.data() - text.data());
  const auto end = static_cast<std::size_t>(units[last - 1].bytes.data() - text.data()) +
                   units[last - 1].bytes.size();
  return text.substr(begin, end - begin);
}

// Searches for the separator as a byte, which cannot cut a character in two when the separator is
// ASCII. "a,,b," gives "a", "", "b" and "", and empty text gives one empty piece.
std::vector<std::string_view> split_trimmed(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    pieces.push_back(
        trim_unicode_space(text.substr(start, end == text.npos ? text.npos : end - start)));
    if (end == text.npos) return pieces;
    start = end + 1;
  }
}

std::string unicode_lower(std::string_view text) {
  const auto units = units_of(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto& unit = units[i];
    if (!unit.valid) {
      out.append(unit.bytes);
    } else if (unit.code_point == k_capital_dotted_i) {
      out.push_back('i');
      append_utf8(out, k_combining_dot_above);
    } else if (unit.code_point == k_capital_sigma && i > 0 && is_letter(units[i - 1]) &&
               (i + 1 == units.size() || !is_letter(units[i + 1]))) {
      // Final means a letter directly before and none directly after: "ΣΑΣ" gives "σας", while a
      // lone "Σ" becomes an ordinary "σ".
      append_utf8(out, k_final_sigma);
    } else {
      append_utf8(out, simple_lower(unit.code_point));
    }
  }
  return out;
}

// Copies the original bytes, so the case and accents of the kept characters are unchanged.
std::string keep_alphanumeric(std::string_view text) {
  std::string out;
  for (const auto& unit : units_of(text)) {
    if (is_alphanumeric(unit)) out.append(unit.bytes);
  }
  return out;
}

std::string ascii_base_letters(std::string_view text) {
  std::string out;
  for (const auto& unit : units_of(text)) {
    if (!unit.valid) continue;
    const auto cp = unit.code_point;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp));
    } else if (cp >= 0xC0 && cp <= 0x17F) {
      // The range check above must match the table's 192 entries, U+00C0 to U+017F. "ß" is U+00DF,
      // so entry 31, "ss". A combining accent lies outside the range and is dropped, leaving the
      // base letter before it.
      out.append(k_latin_base[cp - 0xC0]);
    }
  }
  return out;
}

}  // namespace halvora::base
