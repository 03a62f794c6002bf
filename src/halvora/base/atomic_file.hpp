#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>

#include "halvora/base/result.hpp"

namespace halvora::base {

// Writes a file so that an interruption leaves the old or the new content, never a torn one:
// the bytes go to a temporary file in the same folder, are flushed to the disk and renamed over
// the old file. `write` streams the content and returns false to abandon the write.
Status write_file_atomically(const std::filesystem::path& path,
                             const std::function<bool(std::ostream&)>& write);
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Moves a file that could not be read out of the way ("<name>.unreadable-<UTC time>") so that
// the next save cannot overwrite what it held. Gives the new path, or nothing when the move failed.
std::optional<std::filesystem::path> set_aside_unreadable(
    const std::filesystem::path& path, std::chrono::system_clock::time_point now);

// Reads a whole small file; nothing when it does not exist or cannot be read.
std::optional<std::string> read_small_file(const std::filesystem::path& path);

}  // namespace halvora::base
