/*
 * Turns the raw bytes of a body into UTF-8 in two stages: choosing the encoding, then decoding. A
 * byte-order mark is looked for first and dropped from the text; without one, the charset label is
 * taken from the Content-Type and mapped to an iconv name. UTF-8 input is only checked and
 * repaired, while other encodings pass through iconv. Decoding never reports an error to the
 * caller, because damaged input is marked in the text.
 */
#include "halvora/net/body_text.hpp"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

#include "halvora/base/ascii.hpp"

namespace halvora::net {

namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Quotes are stripped along with blanks, so a quoted parameter value compares equal to a bare one.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\"");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\"");
  return std::string(text.substr(first, last - first + 1));
}

// For `text/html; Charset="UTF-8"` the piece after the semicolon splits at the equals sign into
// `charset` and `utf-8`, both lowercased. The first charset parameter wins; an empty result means
// there is none.
std::string charset_of(std::string_view content_type) {
  std::size_t pos = 0;
  while ((pos = content_type.find(';', pos)) != std::string_view::npos) {
    // Stepping past the semicolon lets the next search move on, even when this parameter is
    // skipped.
    ++pos;
    auto param = content_type.substr(pos, content_type.find(';', pos) - pos);
    const auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (base::ascii_lower(trim(param.substr(0, eq))) == "charset")
      return base::ascii_lower(trim(param.substr(eq + 1)));
  }
  return {};
}

// Labels that the web treats as Windows-1252 although they name a smaller set.
std::string iconv_name(const std::string& label) {
  if (label == "iso-8859-1" || label == "latin1" || label == "us-ascii" || label == "ascii" ||
      label == "l1" || label == "iso8859-1" || label == "cp1252") {
    return "WINDOWS-1252";
  }
  return label;
}

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string sanitise_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t length = 0;
    // These bounds apply to the second byte only. Some lead bytes narrow them to shut out overlong
    // forms, surrogates and values above U+10FFFF; later bytes may be anything from 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF)
      length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    // A stray continuation byte, or a lead byte that can't begin a valid sequence, is replaced on
    // its own.
    if (length == 0) {
      out += k_replacement;
      ++i;
      continue;
    }
    std::size_t good = 1;
    while (good < length && i + good < in.size()) {
      const auto next = static_cast<unsigned char>(in[i + good]);
      const unsigned char min = good == 1 ? low : 0x80;
      const unsigned char max = good == 1 ? high : 0xBF;
      if (next < min || next > max) break;
      ++good;
    }
    if (good == length) {
      out.append(in.substr(i, length));
    } else {
      out += k_replacement;
    }
    // Only the bytes that fitted are skipped, so the one that broke the sequence is examined
    // afresh: E2 82 41 gives one U+FFFD and then "A".
    i += good;
  }
  return out;
}

// Gives nothing only when iconv can't open the encoding; bad input still yields text.
std::optional<std::string> convert(std::string_view in, const std::string& encoding) {
  iconv_t cd = iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buffer[4096];
  auto* input = const_cast<char*>(in.data());
  std::size_t input_left = in.size();
  const std::size_t unit = encoding.starts_with("UTF-16") ? 2 : 1;
  while (input_left > 0) {
    char* output = buffer;
    std::size_t output_left = sizeof buffer;
    const auto done = iconv(cd, &input, &input_left, &output, &output_left);
    // Kept before the result is checked, since iconv may have written output before it stopped.
    out.append(buffer, static_cast<std::size_t>(output - buffer));
    if (done != static_cast<std::size_t>(-1)) break;
    // The buffer is full but the input has advanced, so the next round carries on with an empty
    // buffer.
    if (errno == E2BIG) continue;
    // An invalid or cut sequence: mark it and step over one code unit.
    out += k_replacement;
    const auto step = std::min(unit, input_left);
    input += step;
    input_left -= step;
    // Returns the converter to its initial state, so that a shift state left by the bad sequence
    // doesn't affect what follows.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return sanitise_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return convert(bytes.substr(2), "UTF-16LE").value_or("");
  if (bytes.starts_with("\xFE\xFF")) return convert(bytes.substr(2), "UTF-16BE").value_or("");
  const auto label = charset_of(content_type);
  if (label.empty() || label == "utf-8" || label == "utf8") return sanitise_utf8(bytes);
  // An encoding iconv doesn't know falls through to the UTF-8 reading below.
  if (auto text = convert(bytes, iconv_name(label))) return sanitise_utf8(*text);
  return sanitise_utf8(bytes);
}

}  // namespace halvora::net
