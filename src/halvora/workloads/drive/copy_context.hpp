#pragma once

#include <string_view>

#include "halvora/engine/date_filter.hpp"
#include "halvora/engine/scope.hpp"
#include "halvora/workloads/drive/drive_copy.hpp"
#include "halvora/workloads/drive/drive_item.hpp"

namespace halvora::workloads::drive {

inline constexpr std::string_view k_file = "File";
inline constexpr std::string_view k_folder = "Folder";

// What every step of one drive copy shares: the mapping's scope and the options read once.
// Read-only once made, so that file copies on other threads may use it.
struct CopyContext {
  CopyContext(const engine::Scope& scope, const DriveCopyRequest& request);

  const engine::Scope& scope;
  const DriveCopyRequest& request;
  ExtensionFilter extensions;
  engine::DateWindow file_window;
  bool copy_files;       // the request takes files (and folders)
  bool copy_folders;     // the request takes the folder structure
  bool has_error_limit;  // errorThreshold sets a limit
};

}  // namespace halvora::workloads::drive
