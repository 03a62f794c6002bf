#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"

namespace halvora::engine {

// The options of one run as the settings screen sends them. The texts are data, not an
// enumeration: any text is kept, and each workload acts only on the texts it knows.
struct MigrationConfig {
  bool delta_migration = false;                    // deltaMigration
  std::vector<std::string> items_to_migrate;       // itemsToMigrate
  std::string folder_exclusions;                   // folderExclusions
  std::string date_from;                           // dateFrom, YYYY-MM-DD or empty
  std::string date_to;                             // dateTo
  std::vector<std::string> processing_options;     // processingOptions
  std::vector<std::string> content_to_migrate;     // contentToMigrate
  std::string modified_date_filter;                // modifiedDateFilter
  std::string version_history;                     // versionHistory
  std::string extension_filters;                   // extensionFilters
  std::string concurrent_threads;                  // concurrentThreads
  std::string error_threshold;                     // errorThreshold
  std::optional<bool> migrate_security_baselines;  // migrateSecurityBaselines, absent = false

  friend bool operator==(const MigrationConfig&, const MigrationConfig&) = default;
};

// One mapping row: which source object goes to which destination object.
struct MappedUser {
  std::string source_id;
  std::string source_email;
  std::string dest_id;
  std::string dest_email;  // empty when the page does not know it

  friend bool operator==(const MappedUser&, const MappedUser&) = default;
};

// Reads one JSON value. Members are matched by exact name and others are skipped; the error is
// the JSON reader's text ("missing field `deltaMigration`", "invalid type: ...").
Result<MigrationConfig> read_migration_config(const nlohmann::json& value);

// The `config` and `mappings` arguments of a command; the error is the whole rejection text.
Result<MigrationConfig> read_migration_config(const base::CommandArgs& args);
Result<std::vector<MappedUser>> read_mappings(const base::CommandArgs& args);

// All thirteen members in their fixed order; `migrateSecurityBaselines` is null when absent.
nlohmann::ordered_json to_json(const MigrationConfig& config);

// "{source_email} ➔ {dest_email}": the report's `mapping` and the `user` of its progress events.
std::string mapping_label(const MappedUser& mapping);

// How many items a run copies at the same time. The settings screen's texts give 4, 8 and 16;
// a plain unsigned number ("8", "+8") gives itself; anything else gives 3. The result is kept
// within 1..base::k_max_permits, since 0 permits would stall the run for good.
std::ptrdiff_t permit_count(std::string_view concurrent_threads);

// After how many failed items a copier stops: "Stop after 100 errors" and "Stop after 500
// errors" give 100 and 500, a plain unsigned number gives itself, any other text no limit.
std::optional<std::uint64_t> error_limit(std::string_view error_threshold);

}  // namespace halvora::engine
