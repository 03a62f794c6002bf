#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/engine/item_status.hpp"
#include "halvora/engine/options.hpp"

namespace halvora::engine {

// Report statuses; an item's status is an ItemStatus.
inline constexpr std::string_view k_status_in_progress = "In Progress";
inline constexpr std::string_view k_status_completed = "Completed";
// A report whose job ended with the process, before its creator could complete it.
inline constexpr std::string_view k_status_interrupted = "Interrupted";

// One logged item of a report.
struct MigrationLogEntry {
  std::string timestamp;  // UTC, "%Y-%m-%d %H:%M:%S"
  std::string item_type;
  std::string item_name;
  std::string status;
  std::optional<std::string> error_message;

  friend bool operator==(const MigrationLogEntry&, const MigrationLogEntry&) = default;
};

// One job for one mapping, with its item log.
struct MigrationReport {
  std::string id;  // random version 4 UUID
  std::string workload;
  std::string mapping;
  std::string source_type;
  std::string dest_type;
  std::optional<MigrationConfig> config;  // none for a custom report
  std::uint64_t items_count = 0;          // entries logged "Migrated" or "Failed"
  std::string data_size;
  std::string status;
  std::string duration;  // "{minutes}m {seconds}s"
  std::vector<MigrationLogEntry> logs;

  // Kept in memory only: when the job started, for the live duration. Reports read from the file
  // have none.
  std::optional<std::chrono::steady_clock::time_point> started;

  friend bool operator==(const MigrationReport&, const MigrationReport&) = default;
};

}  // namespace halvora::engine
