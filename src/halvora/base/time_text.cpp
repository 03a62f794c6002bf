/*
 * Turns clock values into text: calendar times through gmtime_r, so the local time zone plays no
 * part, and durations through whole seconds.
 */
#include "halvora/base/time_text.hpp"

#include <ctime>

namespace halvora::base {

std::string format_utc(std::chrono::system_clock::time_point time, const char* pattern) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[128];
  // strftime returns 0 when the text does not fit the buffer, which gives an empty string.
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &parts);
  return std::string(buffer, length);
}

std::string duration_text(std::uint64_t whole_seconds) {
  return std::to_string(whole_seconds / 60) + "m " + std::to_string(whole_seconds % 60) + "s";
}

std::string duration_text(std::chrono::steady_clock::duration elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  // A negative count would wrap to a huge unsigned number, so it is shown as "0m 0s".
  return duration_text(seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds));
}

}  // namespace halvora::base
