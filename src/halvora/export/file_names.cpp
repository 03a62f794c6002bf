/*
 * Turns names and paths from outside into paths the exports can write to. A tenant's name is
 * decoded one code point at a time, filtered and cut in safe_file_stem, and TaskFileNames then
 * keeps repeats apart within one task. A path from the page keeps its text and is only checked,
 * with the same decoder. The download folder is looked up anew on each call from the environment
 * and the XDG user-dirs file.
 */
#include "halvora/export/file_names.hpp"

#include <locale.h>
#include <wctype.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "halvora/base/ascii.hpp"

namespace halvora::exports {

namespace {

// Linux file systems commonly limit a name to 255 bytes, so this leaves room for a suffix, a copy
// number and the extra characters of save_body's temporary name.
constexpr std::size_t k_max_stem_bytes = 200;

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes it takes in the text; 1 for a byte that is not UTF-8
  bool valid;
};

// `at` must be inside the text. The lead byte gives the length and its low bits start the value:
// for C3 A9 the length is 2, C3 & 1F is 3, and (3 << 6) | 29 gives E9, "é". A broken or cut-off
// sequence uses up one byte, so decoding resumes at the very next one.
CodePoint next_code_point(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || at + length > text.size()) return {0, 1, false};
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next >> 6) != 0x2) return {0, 1, false};
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length, true};
}

// Letters and digits of every script, as the C.UTF-8 locale classifies them.
bool is_letter_or_digit(char32_t value) {
  // Created once and kept for the life of the program. Where the system lacks this locale the
  // handle is null, and only ASCII letters and digits count.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (value < 0x80 || utf8 == locale_t{}) {
    return (value >= U'a' && value <= U'z') || (value >= U'A' && value <= U'Z') ||
           (value >= U'0' && value <= U'9');
  }
  return iswalnum_l(static_cast<wint_t>(value), utf8) != 0;
}

bool is_device_name(std::string_view stem) {
  static constexpr std::array k_devices{"con", "prn", "aux", "nul"};
  const std::string lower = base::ascii_lower(stem);
  for (const auto* device : k_devices) {
    if (lower == device) return true;
  }
  // The length check makes this a match of the whole stem: "com1" is a device, "com0" and "com10"
  // are not.
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
         lower[3] >= '1' && lower[3] <= '9';
}

bool has_control_character(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto point = next_code_point(text, at);
    // Covers 00-1F and 7F-9F. NUL is among them, at which a path passed on as a C string would end
    // early.
    if (point.valid && (point.value < 0x20 || (point.value >= 0x7F && point.value < 0xA0))) {
      return true;
    }
    at += point.length;
  }
  return false;
}

std::optional<std::filesystem::path> existing_folder(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload makes a path that cannot be examined count as no folder instead of
  // throwing.
  if (!path.empty() && std::filesystem::is_directory(path, error)) return path;
  return std::nullopt;
}

// The value of XDG_DOWNLOAD_DIR in user-dirs.dirs: "$HOME/Downloads" or an absolute path, in
// double quotes.
std::optional<std::filesystem::path> xdg_download_dir(const std::filesystem::path& home) {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    config = xdg;
  } else if (!home.empty()) {
    config = home / ".config";
  } else {
    return std::nullopt;
  }
  std::ifstream file(config / "user-dirs.dirs");
  constexpr std::string_view k_key = "XDG_DOWNLOAD_DIR=\"";
  for (std::string line; std::getline(file, line);) {
    // The first line that matches decides; a relative value there ends the lookup instead of
    // trying later lines.
    if (!line.starts_with(k_key) || !line.ends_with('"')) continue;
    // On a line that ends right after the opening quote the count wraps round to npos, so the
    // value is empty and is refused below.
    std::string value = line.substr(k_key.size(), line.size() - k_key.size() - 1);
    if (value.starts_with("$HOME")) {
      if (home.empty()) return std::nullopt;
      value = home.string() + value.substr(5);
    }
    if (!value.starts_with('/')) return std::nullopt;
    return std::filesystem::path(value);
  }
  return std::nullopt;
}

}  // namespace

std::string safe_file_stem(std::string_view name, NameFilter filter) {
  std::string stem;
  for (std::size_t at = 0; at < name.size();) {
    const auto point = next_code_point(name, at);
    const bool keep =
        point.valid && (point.value == U' ' || is_letter_or_digit(point.value) ||
                        (filter == NameFilter::letters_digits_blank_hyphen && point.value == U'-'));
    // Stopping before the limit is passed keeps a character whole: at 199 bytes a two-byte letter
    // ends the stem. A replaced character costs one byte however long it was.
    if (keep && stem.size() + point.length > k_max_stem_bytes) break;
    if (!keep && stem.size() + 1 > k_max_stem_bytes) break;
    if (keep) {
      stem.append(name.substr(at, point.length));
    } else {
      stem.push_back('_');
    }
    at += point.length;
  }
  // Reached only for an empty name, since refused characters leave a "_" each: "///" gives "___".
  if (stem.empty()) return "Unnamed";
  if (is_device_name(stem)) stem.push_back('_');
  return stem;
}

std::string TaskFileNames::take(const std::string& stem, std::string_view extension) {
  std::string name = stem + std::string(extension);
  // The insert both tests and records a candidate, so numbered names are reserved too: "a", "a",
  // "a (2)" give "a", "a (2)", "a (2) (2)" before the extension.
  for (int copy = 2; !m_taken.insert(name).second; ++copy) {
    name = stem + " (" + std::to_string(copy) + ")" + std::string(extension);
  }
  return name;
}

Result<std::filesystem::path> page_path(std::string_view key, std::string_view text) {
  if (text.empty() || has_control_character(text)) {
    return fail("Invalid path in " + std::string(key));
  }
  return std::filesystem::path(text);
}

std::filesystem::path download_folder() {
  std::filesystem::path home;
  if (const char* value = std::getenv("HOME"); value != nullptr && *value != '\0') home = value;
  if (auto xdg = xdg_download_dir(home)) {
    if (auto folder = existing_folder(*xdg)) return *folder;
  }
  if (!home.empty()) {
    if (auto folder = existing_folder(home / "Downloads")) return *folder;
  }
  return ".";
}

}  // namespace halvora::exports
