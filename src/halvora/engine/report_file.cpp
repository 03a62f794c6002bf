#include "halvora/engine/report_file.hpp"

#include <unordered_set>

#include "halvora/engine/record_json.hpp"

namespace halvora::engine {

namespace {

using Json = nlohmann::json;

// Where the parser stands: one frame per open object or array.
enum class FrameKind { object, array };

struct Frame {
  FrameKind kind;
  std::string current_key;
  std::unordered_set<std::string> keys;
};

// Parses the file in one pass without holding its whole tree: every log entry is turned into a
// record as soon as its object closes and dropped from the tree, and so is every report. The same
// pass refuses a member that occurs twice in one object (the tree alone would keep the last one
// silently).
class ReportListParser {
 public:
  bool on_event(Json::parse_event_t event, Json& parsed) {
    if (m_fault) return false;
    switch (event) {
      case Json::parse_event_t::object_start:
        m_frames.push_back({FrameKind::object, {}, {}});
        return true;
      case Json::parse_event_t::array_start:
        m_frames.push_back({FrameKind::array, {}, {}});
        return true;
      case Json::parse_event_t::key: {
        auto& frame = m_frames.back();
        frame.current_key = parsed.get<std::string>();
        if (!frame.keys.insert(frame.current_key).second) m_fault = true;
        return true;
      }
      case Json::parse_event_t::object_end:
        return close_object(parsed);
      case Json::parse_event_t::array_end:
        m_frames.pop_back();
        return true;
      case Json::parse_event_t::value:
        return true;
    }
    return true;
  }

  bool faulted() const { return m_fault; }
  std::vector<MigrationReport>& reports() { return m_reports; }

 private:
  // The list is [report, ...] and a report's log is its member "logs": [entry, ...].
  bool is_report() const { return m_frames.size() == 2 && m_frames[0].kind == FrameKind::array; }
  bool is_log_entry() const {
    return m_frames.size() == 4 && m_frames[0].kind == FrameKind::array &&
           m_frames[1].current_key == "logs" && m_frames[2].kind == FrameKind::array;
  }

  // Returns false to drop the object from the tree once it has been turned into a record.
  bool close_object(Json& object) {
    bool keep = true;
    if (is_log_entry()) {
      keep = false;
      auto entry = record_json::read_record<MigrationLogEntry>(object);
      if (entry) {
        m_entries.push_back(std::move(*entry));
      } else {
        m_fault = true;
      }
    } else if (is_report()) {
      keep = false;
      // Its entries were taken out already: "logs" is left empty unless it held something that
      // is not an entry, which fails the read.
      auto report = record_json::read_record<MigrationReport>(object);
      if (report) {
        report->logs = std::move(m_entries);
        m_reports.push_back(std::move(*report));
      } else {
        m_fault = true;
      }
      m_entries = {};
    }
    m_frames.pop_back();
    return keep;
  }

  std::vector<Frame> m_frames;
  std::vector<MigrationLogEntry> m_entries;  // of the report being read
  std::vector<MigrationReport> m_reports;
  bool m_fault = false;
};

}  // namespace

std::string report_head_text(const MigrationReport& report) {
  // "logs" is the last member, so the head is the object without it, reopened for the log.
  auto text = record_json::compact_text(record_json::record_object(report, "logs"));
  text.pop_back();
  text += ",\"logs\":[";
  return text;
}

std::string log_entry_text(const MigrationLogEntry& entry) {
  return record_json::compact_text(record_json::record_object(entry));
}

void append_log_entries_text(std::string& out, std::span<const MigrationLogEntry> entries,
                             std::size_t entries_before) {
  for (const auto& entry : entries) {
    if (entries_before++ > 0) out += ',';
    out += log_entry_text(entry);
  }
}

std::string report_list_text(const std::vector<MigrationReport>& reports) {
  std::string text = "[";
  for (std::size_t i = 0; i < reports.size(); ++i) {
    if (i > 0) text += ',';
    text += report_head_text(reports[i]);
    append_log_entries_text(text, reports[i].logs, 0);
    text += k_report_tail;
  }
  text += ']';
  return text;
}

nlohmann::ordered_json to_json(const MigrationReport& report) {
  return record_json::record_object(report);
}

Result<std::vector<MigrationReport>> read_report_list(std::istream& in) {
  ReportListParser parser;
  const Json::parser_callback_t callback = [&parser](int, Json::parse_event_t event, Json& parsed) {
    return parser.on_event(event, parsed);
  };
  Json rest = Json::parse(in, callback, /*allow_exceptions=*/false);
  // Every report was taken out of the tree, so a sound file leaves an empty array behind.
  if (parser.faulted() || rest.is_discarded() || !rest.is_array() || !rest.empty()) {
    return fail("the report list file is not readable");
  }
  return std::move(parser.reports());
}

}  // namespace halvora::engine
