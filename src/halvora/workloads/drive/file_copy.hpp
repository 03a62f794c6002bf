#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "halvora/workloads/drive/copy_context.hpp"
#include "halvora/workloads/drive/drive_item.hpp"

namespace halvora::workloads::drive {

// Files up to this size are copied by one download and one PUT; larger ones through an upload
// session.
inline constexpr std::uint64_t k_simple_upload_limit = 3'145'728;

// One file and where it goes.
struct FileJob {
  DriveEntry source;
  std::string dest_folder_url;         // item_url of the destination folder
  std::optional<DriveEntry> existing;  // the destination's item of the same name, if any
};

// Emits the file's progress event, copies it and logs its entry: "Skipped" when the destination
// holds the same content under that name, else "Migrated" or "Failed". A file that differs is
// replaced, by either path. A download that is refused is never passed on as content; a failed
// upload session is deleted (a "Warning" before the "Failed" entry when it cannot be). The caller
// holds the file's permit. Gives false when it failed.
bool copy_file(const CopyContext& context, const FileJob& job);

}  // namespace halvora::workloads::drive
