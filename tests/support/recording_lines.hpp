#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/process_launcher.hpp"

namespace halvora::testing {

// Keeps the output lines of a child process and lets a test wait for one. The waits have no time
// limit of their own: the test runner's limit guards them.
class RecordingLines {
 public:
  base::ProcessLauncher::LineHandler handler() {
    return [this](std::string_view line) {
      std::lock_guard lock(m_mutex);
      m_lines.emplace_back(line);
      m_changed.notify_all();
    };
  }

  // The line at `index`, once it has arrived.
  std::string wait_for_index(std::size_t index) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_lines.size() > index; });
    return m_lines[index];
  }

  // The first line that contains `text`, once it has arrived.
  std::string wait_for_text(std::string_view text) {
    std::unique_lock lock(m_mutex);
    auto found = m_lines.end();
    m_changed.wait(lock, [&] {
      found = std::find_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
      });
      return found != m_lines.end();
    });
    return *found;
  }

  std::vector<std::string> all() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_lines;
};

}  // namespace halvora::testing
