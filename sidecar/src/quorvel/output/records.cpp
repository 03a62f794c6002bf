/*
 * Builds JSON records as ASCII lines and writes them to one stream shared by the callers and a
 * heartbeat thread. Every public record method formats its line outside the lock and hands it to
 * write_line, which writes it and notes the time. The heartbeat thread sleeps until that time is a
 * full interval old, then repeats the last progress line. One mutex guards the stream, the time,
 * the stop flag and the remembered line.
 */
#include "quorvel/output/records.hpp"

#include <charconv>
#include <cstdio>

namespace quorvel::output {

namespace {

// Expects one UTF-16 unit, at most 0xFFFF, so the escape has exactly four digits.
void append_u(std::string& out, unsigned unit) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u%04X", unit);
  out += buffer;
}

// Decodes one UTF-8 sequence at `i`; U+FFFD for a malformed one, advancing past one byte.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return text[i++];
  int length = 0;
  char32_t cp = 0;
  // The lead byte gives the length and the top bits. For C3 A9 the lead leaves 3, and (3 << 6) |
  // 0x29 makes U+00E9.
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // Keeps the loop below from reading past the end when the text stops inside a sequence.
  if (i + static_cast<std::size_t>(length) > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char c = byte(i + static_cast<std::size_t>(k));
    if ((c & 0xC0) != 0x80) {
      // Skips only the lead byte, so the byte that broke the sequence is read again as a start: C3
      // 41 gives U+FFFD and then "A".
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
  // below 0x80, and is refused as overlong.
  static constexpr char32_t k_smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < k_smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(length);
  return cp;
}

}  // namespace

std::string json_string(std::string_view utf8) {
  std::string out = "\"";
  // No increment here: next_code_point moves the index by at least one byte on every path, which
  // also ends the loop.
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t cp = next_code_point(utf8, i);
    switch (cp) {
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '"':
      case '&':
      case '\'':
      case '+':
      case '<':
      case '>':
      case '`':
      case 0x7F:
        append_u(out, static_cast<unsigned>(cp));
        continue;
      default:
        break;
    }
    if (cp < 0x20 || (cp > 0x7F && cp < 0x10000)) {
      append_u(out, static_cast<unsigned>(cp));
    } else if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: its upper bits 0x3D give D83D and its lower ten bits 0x200 give
      // DE00.
      const char32_t v = cp - 0x10000;
      append_u(out, 0xD800 + static_cast<unsigned>(v >> 10));
      append_u(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else {
      out.push_back(static_cast<char>(cp));
    }
  }
  out += '"';
  return out;
}

std::string json_number(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The thread starts in the body, once every member it uses has been initialised.
RecordWriter::RecordWriter(std::ostream& out, std::chrono::milliseconds heartbeat)
    : m_out(out), m_heartbeat(heartbeat), m_last_write(std::chrono::steady_clock::now()) {
  m_heart = std::thread([this] { beat(); });
}

// Setting the flag under the lock keeps the heartbeat from missing the wake-up between its check
// and its wait. The join comes before the members the thread uses are destroyed.
RecordWriter::~RecordWriter() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_heart.join();
}

void RecordWriter::log(Level level, std::string_view message) {
  // Indexed by the value of Level, so the order must follow the enum.
  static constexpr const char* k_levels[] = {"INFO", "WARN", "ERROR"};
  write_line(std::string(R"({"type":"log","level":")") + k_levels[static_cast<int>(level)] +
             R"(","message":)" + json_string(message) + "}");
}

void RecordWriter::progress(double value, std::string_view status) {
  const auto line = R"({"type":"progress","progress":)" + json_number(value) + R"(,"status":)" +
                    json_string(status) + "}";
  {
    // This lock ends before write_line takes the same mutex, which is not recursive; holding it
    // across the call would deadlock.
    std::lock_guard lock(m_mutex);
    m_last_progress = line;
  }
  write_line(line);
}

void RecordWriter::pf_preview(std::string_view path, std::int32_t count,
                              const std::optional<std::string>& folder_class,
                              std::string_view permissions) {
  write_line(R"({"type":"pf_preview","path":)" + json_string(path) + R"(,"count":)" +
             std::to_string(count) + R"(,"folderClass":)" +
             (folder_class ? json_string(*folder_class) : std::string("null")) +
             R"(,"permissions":)" + json_string(permissions) + "}");
}

void RecordWriter::write_line(const std::string& line) {
  std::lock_guard lock(m_mutex);
  m_out << line << '\n' << std::flush;
  m_last_write = std::chrono::steady_clock::now();
}

// Holds the mutex the whole time except while waiting, so its own lines cannot mix with those of
// other threads.
void RecordWriter::beat() {
  std::unique_lock lock(m_mutex);
  while (!m_stopping) {
    const auto due = m_last_write + m_heartbeat;
    if (m_wake.wait_until(lock, due, [this] { return m_stopping; })) return;
    // Writing a record does not wake this thread, so the due time may be stale. With a 30 s
    // interval and a record written at 20 s, the wait ends at 30 s, finds the new due time of 50 s
    // and goes round again.
    if (std::chrono::steady_clock::now() < m_last_write + m_heartbeat) continue;
    const std::string line = m_last_progress.empty()
                                 ? std::string(R"({"type":"progress","progress":0,"status":)") +
                                       json_string("Working...") + "}"
                                 : m_last_progress;
    // Written directly, since write_line would lock the mutex this thread already holds.
    m_out << line << '\n' << std::flush;
    m_last_write = std::chrono::steady_clock::now();
  }
}

}  // namespace quorvel::output
