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

}  // namespace halvora::bench
