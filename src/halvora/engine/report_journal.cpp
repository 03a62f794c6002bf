/*
 * Writes the lines of the report journal and folds them back into a list of reports. The append
 * functions only add text to the caller's buffer; fold_journal reads line by line and gives each
 * whole line to a Folder, which finds reports by id and changes the caller's list in place. Line
 * order matters, as an entry is taken only once its report is in the list.
 */
#include "halvora/engine/report_journal.hpp"

#include <unordered_map>

#include "halvora/engine/record_json.hpp"
#include "halvora/engine/report_file.hpp"

namespace halvora::engine {

namespace {

using Json = nlohmann::json;

class Folder {
 public:
  explicit Folder(std::vector<MigrationReport>& reports) : m_reports(reports) {
    // try_emplace keeps the first position when an id occurs twice. Positions are stored, not
    // pointers, since a later push_back may move the reports.
    for (std::size_t i = 0; i < reports.size(); ++i) m_index.try_emplace(reports[i].id, i);
  }

  // Whether the line was folded in.
  bool fold(std::string_view line) {
    const auto change = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!change.is_object()) return false;
    if (const auto head = change.find("head"); head != change.end()) return fold_head(*head);
    const auto id = change.find("log");
    const auto n = change.find("n");
    const auto entry = change.find("entry");
    if (id == change.end() || !id->is_string() || n == change.end() || !n->is_number_unsigned() ||
        entry == change.end()) {
      return false;
    }
    return fold_entry(id->get<std::string>(), n->get<std::uint64_t>(), *entry);
  }

 private:
  bool fold_head(const Json& value) {
    auto head = record_json::read_record<MigrationReport>(value);
    if (!head) return false;
    head->logs = {};
    const auto [found, added] = m_index.try_emplace(head->id, m_reports.size());
    if (added) {
      m_reports.push_back(std::move(*head));
    } else {
      auto& report = m_reports[found->second];
      // The log already held is kept, while `items_count` goes back to the head's number for the
      // entry lines to count up again.
      head->logs = std::move(report.logs);
      report = std::move(*head);
    }
    return true;
  }

  bool fold_entry(const std::string& id, std::uint64_t index, const Json& value) {
    const auto found = m_index.find(id);
    if (found == m_index.end()) return false;
    auto entry = record_json::read_record<MigrationLogEntry>(value);
    if (!entry) return false;
    auto& report = m_reports[found->second];
    const auto status = item_status_of(entry->status);
    // Counted even when the log already has the entry, because the head line reset the count: with
    // 3 counted entries in the file, a head saying 2 and then an entry with n 2, the count goes 3,
    // 2, 3 and the log stays at 3 entries.
    if (status && counts_as_item(*status)) ++report.items_count;
    if (index >= report.logs.size()) report.logs.push_back(std::move(*entry));
    return true;
  }

  std::vector<MigrationReport>& m_reports;
  std::unordered_map<std::string, std::size_t> m_index;
};

}  // namespace

std::filesystem::path journal_path(const std::filesystem::path& list_path) {
  auto path = list_path;
  path += ".journal";
  return path;
}

void append_head_line(std::string& out, const MigrationReport& head) {
  out += "{\"head\":";
  out += report_head_text(head);
  out += k_report_tail;
  out += "}\n";
}

void append_entry_line(std::string& out, std::string_view report_id, std::size_t index,
                       std::string_view entry_text) {
  out += "{\"log\":";
  // Goes through the JSON writer to be quoted and escaped; `entry_text` is copied as it is, so it
  // must already be JSON on one line.
  out += record_json::compact_text(std::string(report_id));
  out += ",\"n\":";
  out += std::to_string(index);
  out += ",\"entry\":";
  out += entry_text;
  out += "}\n";
}

JournalFold fold_journal(std::istream& in, std::vector<MigrationReport>& reports) {
  Folder folder(reports);
  JournalFold fold;
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof()) {  // no line end: the append that wrote it was cut short
      fold.torn = !line.empty();
      break;
    }
    // The 1 stands for the line end that getline removed. Lines that fail to fold count too: a
    // whole line `ab` followed by an unended `cd` gives 3 and torn.
    fold.sound_bytes += line.size() + 1;
    if (folder.fold(line)) {
      ++fold.applied;
    } else {
      ++fold.ignored;
    }
  }
  return fold;
}

}  // namespace halvora::engine
