#pragma once

#include <string>

#include "halvora/engine/options.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::drive {

// What a drive copy takes from the source: nothing, the folder tree alone, or the folders with
// their files. Each caller decides it from its own options.
enum class DriveContent { nothing, folders, files_and_folders };

// What the drive options of `contentToMigrate` select, as OneDrive and SharePoint offer them:
// "Document Libraries & Files" the files and folders, "Folder Structure & Hierarchy" the folders;
// an empty list selects all, a list with neither selects nothing.
DriveContent drive_content(const engine::MigrationConfig& config);

// Where a drive copy reads and writes, and what it takes. Drive URLs are Graph v1.0 drive bases
// without a trailing "/" ("{graph}/v1.0/users/{id}/drive", ".../me/drive",
// ".../groups/{id}/drive", ".../sites/{id}/drives/{id}", each id already encoded as one path
// segment); item ids are "root" or an item id of that drive, as the service gives it (the copy
// encodes it).
struct DriveCopyRequest {
  std::string source_drive_url;
  std::string source_item_id;
  std::string dest_drive_url;
  std::string dest_parent_id;
  DriveContent content;
};

// Copies everything below the source item into the destination folder and logs every item into
// the call's report: folders are created or found by name, files copied with their current
// content (by one PUT up to 3,145,728 bytes, else through an upload session).
//
// - A file whose name and content (size, and the hashes both sides list) match a file already at
//   the destination is "Skipped"; one that differs is replaced. Both transfer paths follow this,
//   so a second run adds nothing twice.
// - Several files may be copied at once, each holding one permit of `call.permits` from its
//   progress event until its entry is written; folders are walked one at a time, without
//   recursion, each created before its files start. The walk runs ahead of the copies by at
//   most as many files as `concurrentThreads` gives permits, so that listing the next folder
//   overlaps the copies. Files of several folders are in flight at once, unless
//   `errorThreshold` sets a limit: then a folder's files end before the next folder's
//   threshold test.
// - Options: the request's `content`, `extensionFilters`, the date window and `modifiedDateFilter`
//   (applied to files only; a folder older than the window keeps its newer files),
//   `errorThreshold` (tested before each folder) and `deltaMigration`: from a drive root, a delta
//   pass lists the whole drive flat, and each item is placed under its parent by its
//   parentReference; the pass's link is kept only when every item of it was applied. The date
//   window applies to its files as to a walk's, and each window keeps a link of its own, so a
//   wider window later brings the files a narrower one passed over. Removed items are logged
//   "Skipped" and kept at the destination.
// - When the application is closing (`scope.stop_requested()`), the copy starts no further item:
//   the files under way end with their entries, the others get none, and a delta pass keeps no
//   link, so the next run offers them again.
// Runs in the caller's thread and returns when every file started has its entry; every failure
// is a report entry, and the copy itself always completes.
void migrate_drive_items(const engine::Scope& scope, const DriveCopyRequest& request);

}  // namespace halvora::workloads::drive
