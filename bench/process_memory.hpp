#pragma once

#include <fstream>
#include <string>

namespace halvora::bench {

// Kibibytes of a line of /proc/self/status ("VmHWM:", "VmRSS:").
inline long status_kib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return 0;
}

// How far the resident size peaks above where it stood at construction: the kernel's peak is
// restarted at the current size first.
class PeakGrowth {
 public:
  PeakGrowth() {
    std::ofstream("/proc/self/clear_refs") << "5";
    m_before = status_kib("VmRSS:");
  }
  long kib() const { return status_kib("VmHWM:") - m_before; }
  double mib() const { return static_cast<double>(kib()) / 1024.0; }

 private:
  long m_before = 0;
};

}  // namespace halvora::bench
