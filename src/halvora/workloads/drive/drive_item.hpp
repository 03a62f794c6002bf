#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/engine/date_filter.hpp"
#include "halvora/engine/options.hpp"

namespace halvora::workloads::drive {

// What a listed drive item is, by its facets. A removed item of a delta round is `deleted`
// whatever else it carries; the drive's own root is `root`; notebooks, packages and shortcuts to
// items elsewhere are `other`.
enum class EntryKind { file, folder, root, deleted, other };

// One item of a listing, read from its JSON. A member of another JSON type counts as absent.
struct DriveEntry {
  EntryKind kind = EntryKind::other;
  std::string id;         // "" when absent
  std::string name;       // "Unknown" when absent
  std::string parent_id;  // parentReference.id, "" when absent
  std::uint64_t size = 0;
  std::string last_modified;                  // lastModifiedDateTime, "" when absent
  std::map<std::string, std::string> hashes;  // file.hashes: algorithm -> value
  std::string kind_text;                      // for `other`: what it is, as a report reads it
};

DriveEntry read_drive_entry(const nlohmann::json& item);

// Whether a name can be one path segment of a drive: not empty, ".", "..", and no "/" or "\".
bool is_valid_item_name(std::string_view name);

// Whether two files hold the same content as far as the service tells: the same size and, for
// every hash algorithm that both list, the same hash.
bool same_content(const DriveEntry& a, const DriveEntry& b);

// The `extensionFilters` text: comma-separated extensions to leave out, each trimmed of white
// space, stripped of leading "." and compared without regard to case, over all of Unicode ("ÉPUB"
// leaves out "x.épub"). An empty piece (as in "pdf,") leaves out names without an extension.
class ExtensionFilter {
 public:
  explicit ExtensionFilter(std::string_view text);
  bool excludes(std::string_view file_name) const;

 private:
  std::vector<std::string> m_extensions;
};

// The extension of a file name, lower-cased over Unicode: the text after its last "."; "" when it
// has none (no ".", or only a leading one as in ".gitignore").
std::string extension_of(std::string_view file_name);

// Which files of a listing the run takes by their time: the date window of `dateFrom` and
// `dateTo`, narrowed by `modifiedDateFilter` ("Modified in last 30 days", "... 6 months",
// "... 1 year"; anything else, "Migrate All Files" among them, leaves it as it is). Folders are
// never tested: an old folder may hold new files.
engine::DateWindow file_window(const engine::MigrationConfig& config,
                               std::chrono::system_clock::time_point now);

// The same choice as a part of a delta key (engine::date_window_key, then the
// `modifiedDateFilter` text when it narrows the window), "" when every file is taken. The text
// stands for its rolling window, so later runs with the same choice go on with one pass.
std::string file_window_key(const engine::MigrationConfig& config);

}  // namespace halvora::workloads::drive
