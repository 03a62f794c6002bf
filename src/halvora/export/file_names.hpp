#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "halvora/base/result.hpp"

namespace halvora::exports {

// Which characters of a tenant's name survive into a file name: letters and digits of any script
// and the blank always; the bulk export also keeps the hyphen. Every other code point (slashes,
// dots, colons, control characters, symbols) becomes one "_".
enum class NameFilter { letters_digits_blank, letters_digits_blank_hyphen };

// A file stem that stays in its folder whatever the tenant called the item: the name through the
// filter, cut to 200 UTF-8 bytes at a character boundary, "Unnamed" when nothing is left, and a
// trailing "_" on the names Windows reserves for devices (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in
// any case), so that a file copied to Windows opens.
std::string safe_file_stem(std::string_view name, NameFilter filter);

// The file names of one task, each used once: a second name that cleans to the same file gets
// " (2)" before its extension, a third " (3)", and so on.
class TaskFileNames {
 public:
  std::string take(const std::string& stem, std::string_view extension);

 private:
  std::set<std::string> m_taken;
};

// A path the page chose (a save dialog's file, a folder, files to import), used as given; the
// empty path and paths holding control characters are refused with "Invalid path in {key}".
Result<std::filesystem::path> page_path(std::string_view key, std::string_view text);

// The user's download folder: XDG_DOWNLOAD_DIR of ${XDG_CONFIG_HOME:-~/.config}/user-dirs.dirs
// with $HOME expanded, else ~/Downloads, each only when it is a folder; else the working folder
// ".". No folder is created.
std::filesystem::path download_folder();

}  // namespace halvora::exports
