#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "halvora/base/result.hpp"

namespace halvora::base {

// Writes a file so that an interruption leaves the old or the new content, never a torn one:
// the bytes go to a temporary file in the same folder, are flushed to the disk and renamed over
// the old file. `write` streams the content and returns false to abandon the write. The new file
// is readable and writable by its owner only (0600).
Status write_file_atomically(const std::filesystem::path& path,
                             const std::function<bool(std::ostream&)>& write);
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Appends `bytes` at the end of the file (created 0600 when missing) and flushes them to the
// disk before it returns. A failed append takes back what it wrote, so the file never ends in a
// piece of it, but for the process's own death half-way.
Status append_durably(const std::filesystem::path& path, std::string_view bytes);
// Removes the file (a missing one is no error) and makes the removal durable.
Status remove_durably(const std::filesystem::path& path);

// Removes from `dir` the temporary files that interrupted writes of write_file_atomically left
// behind ("<name>.tmp-<8 hex digits>", regular files only; nothing else is touched). Only the
// process that holds the directory may call it, before it writes there. Gives what was removed.
std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& dir);

// Moves a file that could not be read out of the way ("<name>.unreadable-<UTC time>") so that
// the next save cannot overwrite what it held. Gives the new path, or nothing when the move failed.
std::optional<std::filesystem::path> set_aside_unreadable(
    const std::filesystem::path& path, std::chrono::system_clock::time_point now);

// Reads a whole small file; nothing when it does not exist, is not a regular file or cannot be
// read.
std::optional<std::string> read_small_file(const std::filesystem::path& path);

// Why no file can be written in `dir` ("." when empty): not a directory, no permission, a
// read-only file system; nothing when files can be written there.
std::optional<std::string> directory_write_problem(const std::filesystem::path& dir);

}  // namespace halvora::base
