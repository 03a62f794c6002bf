#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

namespace quorvel::output {

enum class Level { info, warn, error };

// A JSON string literal in pure ASCII: the quotation mark, & ' + < > ` DEL, control characters
// without a short form and everything above U+007F as \uXXXX (upper-case hexadecimal, UTF-16
// surrogate pairs above the BMP); backslash, \n, \r, \t, \b and \f in their short forms. Bytes
// that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view utf8);

// The shortest decimal text that reads back as the same double ("50", "12.5").
std::string json_number(double value);

// Writes Quorvel's records, one compact JSON object per line, flushing after each so that the
// reader sees every record the moment it is written. Safe from any thread: each record is one
// write under a lock. While it lives, a heartbeat repeats the last progress record (or a first
// one) whenever nothing was written for `heartbeat`, so a reader can tell a slow run from a hung
// one.
class RecordWriter {
 public:
  explicit RecordWriter(std::ostream& out,
                        std::chrono::milliseconds heartbeat = std::chrono::seconds(30));
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void log(Level level, std::string_view message);
  void progress(double value, std::string_view status);
  void pf_preview(std::string_view path, std::int32_t count,
                  const std::optional<std::string>& folder_class, std::string_view permissions);

 private:
  void write_line(const std::string& line);
  void beat();

  std::ostream& m_out;
  std::chrono::milliseconds m_heartbeat;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::chrono::steady_clock::time_point m_last_write;
  std::string m_last_progress;
  std::thread m_heart;
};

}  // namespace quorvel::output
