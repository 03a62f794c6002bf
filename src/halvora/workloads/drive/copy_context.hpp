#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halvora/engine/date_filter.hpp"
#include "halvora/engine/workload.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/workloads/drive/drive_copy.hpp"
#include "halvora/workloads/drive/drive_item.hpp"

namespace halvora::workloads::drive {

inline constexpr std::string_view k_file = "File";
inline constexpr std::string_view k_folder = "Folder";
inline constexpr std::string_view k_skipped = "Skipped";

// What every step of one drive copy shares. Read-only once made, so that file copies on other
// threads may use it.
struct CopyContext {
  CopyContext(engine::WorkloadCall& call, const DriveCopyRequest& request);

  // One report entry; the error text never carries a pre-authenticated URL.
  void log(std::string_view item_type, std::string_view item_name, std::string_view status,
           std::optional<std::string_view> error = std::nullopt) const;

  engine::WorkloadCall& call;
  graph::Connection connection;
  const DriveCopyRequest& request;
  ExtensionFilter extensions;
  engine::DateWindow file_window;
  bool copy_files;       // contentToMigrate selects files (and folders)
  bool copy_folders;     // contentToMigrate selects the folder structure
  bool has_error_limit;  // errorThreshold sets a limit
};

}  // namespace halvora::workloads::drive
