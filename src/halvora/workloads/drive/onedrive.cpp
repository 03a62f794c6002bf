/*
 * Announces the copy of one user's drive, warns if all versions were asked for, and leaves the
 * work to migrate_drive_items.
 */
#include "halvora/workloads/drive/onedrive.hpp"

#include "halvora/workloads/drive/drive_copy.hpp"

namespace halvora::workloads::drive {

Status migrate_onedrive(engine::Scope& scope) {
  scope.progress(10.0, "Starting OneDrive Migration", "Connecting to Graph API...");
  if (scope.config().version_history == "All Versions") {
    scope.log("Configuration", "Version History", engine::ItemStatus::warning,
              "Standard API only migrates latest versions. Full version history requires "
              "specialized SP API.");
  }
  migrate_drive_items(
      scope, {scope.source_user_url() + "/drive", "root", scope.dest_user_url() + "/drive", "root",
              drive_content(scope.config())});
  // migrate_drive_items returns nothing, so success here does not mean that every item was copied;
  // the report tells that.
  return {};
}

}  // namespace halvora::workloads::drive
