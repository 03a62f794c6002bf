#include "halvora/workloads/drive/copy_context.hpp"

#include <algorithm>

#include "halvora/engine/error_threshold.hpp"

namespace halvora::workloads::drive {

// Reduces the configured selection to one value, with files taking precedence: a list naming both
// files and folder structure gives files_and_folders. An empty list selects everything, and a list
// with neither text gives nothing.
DriveContent drive_content(const engine::MigrationConfig& config) {
  const auto& content = config.content_to_migrate;
  const auto has = [&](std::string_view text) {
    return std::ranges::find(content, text) != content.end();
  };
  if (content.empty() || has("Document Libraries & Files")) return DriveContent::files_and_folders;
  if (has("Folder Structure & Hierarchy")) return DriveContent::folders;
  return DriveContent::nothing;
}

// Scope and request are kept by reference and must outlive the context. The clock is read once
// here, so every file meets the same window.
CopyContext::CopyContext(const engine::Scope& scope_, const DriveCopyRequest& request_)
    : scope(scope_),
      request(request_),
      extensions(scope_.config().extension_filters),
      file_window(drive::file_window(scope_.config(), scope_.clock().system_now())),
      copy_files(request_.content == DriveContent::files_and_folders),
      copy_folders(request_.content != DriveContent::nothing),
      has_error_limit(engine::error_limit(scope_.config().error_threshold).has_value()) {}

}  // namespace halvora::workloads::drive
