#pragma once

#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "halvora/base/result.hpp"
#include "halvora/engine/report.hpp"

namespace halvora::engine {

// The report list file (migration_reports.json): one compact UTF-8 JSON array of reports, every
// member written in its fixed order, non-ASCII characters as UTF-8 bytes. Writing never throws:
// invalid UTF-8 in tenant data is replaced by U+FFFD.
//
// A report is written in pieces so that a writer can keep the text of a growing item log and add
// only the new entries: report_head_text(report), the entries, then k_report_tail.

// `{"id":...,"duration":"...","logs":[`
std::string report_head_text(const MigrationReport& report);
// One entry's object.
std::string log_entry_text(const MigrationLogEntry& entry);
// Appends the entries' text, each preceded by a comma unless it is the log's first entry.
void append_log_entries_text(std::string& out, std::span<const MigrationLogEntry> entries,
                             std::size_t entries_before);
inline constexpr std::string_view k_report_tail = "]}";

// The whole file's text.
std::string report_list_text(const std::vector<MigrationReport>& reports);

// One report as the page receives it, every member present.
nlohmann::ordered_json to_json(const MigrationReport& report);

// Reads the whole file, strictly: members in any order, unknown members skipped, but one missing
// or ill-typed member, a member that occurs twice in one object, or anything after the array
// makes the whole file unreadable. The reports have no start instant.
Result<std::vector<MigrationReport>> read_report_list(std::istream& in);

}  // namespace halvora::engine
