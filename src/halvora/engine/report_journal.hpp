#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/engine/report.hpp"

namespace halvora::engine {

// The journal beside the report list file ("<file>.journal"): what changed since the file was
// last written whole, one compact JSON line per change, appended and flushed to the disk as it
// happens. Two kinds of line:
//
//   {"head":{report, "logs":[]}}                       a report's members other than its log
//   {"log":"<report id>","n":<index>,"entry":{entry}}  the entry at that index of a report's log
//
// A head line comes before the entry lines of the same write and carries the `items_count` of
// the entries before them; each entry line that counts as an item adds one. So folding the lines
// again onto a file that already holds them gives the same list (entries already there are not
// added twice), and the journal needs no link to the file version it extends.
std::filesystem::path journal_path(const std::filesystem::path& list_path);

void append_head_line(std::string& out, const MigrationReport& head);
void append_entry_line(std::string& out, std::string_view report_id, std::size_t index,
                       std::string_view entry_text);

struct JournalFold {
  std::size_t applied = 0;        // lines folded in
  std::size_t ignored = 0;        // whole lines that could not be read, or name no report
  std::uint64_t sound_bytes = 0;  // up to the end of the last whole line
  bool torn = false;              // the last line has no end: an append cut short
};

// Folds the journal's lines, in order, into the list read from the file. A head line replaces the
// members of the first report with its id, or adds the report when there is none; an entry line
// adds its entry unless the log already reaches its index. A last line without its line end is
// left out, and so is a whole line that cannot be read: the lines before them stand.
JournalFold fold_journal(std::istream& in, std::vector<MigrationReport>& reports);

}  // namespace halvora::engine
