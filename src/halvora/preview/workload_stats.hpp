#pragma once

// The workload card of the connection screens: how many objects the source holds for the
// workload (the entries of the listings the mapping screen uses for it) and how much data (the
// storage usage report of the latest day, or a personal drive's used quota).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/preview/preview_request.hpp"

namespace halvora::preview {

// 1023 -> "1023 B", 1536 -> "1.50 KB", up to "TB" with two decimals (ties to even).
std::string format_bytes(std::uint64_t bytes);

// Adds up the "Storage Used (Byte)" column of a usage report's CSV, fed line by line, over the
// rows of the latest "Report Date" only (a report lists one row per day of its period).
class StorageColumn {
 public:
  void add_line(std::string_view line);
  std::uint64_t total() const { return m_total; }

 private:
  bool m_header_read = false;
  std::optional<std::size_t> m_storage_field;
  std::optional<std::size_t> m_date_field;
  std::string m_latest_date;
  std::uint64_t m_total = 0;
};

// `workload`, `token`, `isPersonal`: WorkloadStats {items, size}. Never rejected once the
// arguments are read: a count that failed puts its error text in `items`.
Result<nlohmann::ordered_json> fetch_workload_stats(const base::CommandArgs& args,
                                                    const Services& services);

}  // namespace halvora::preview
