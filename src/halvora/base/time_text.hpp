#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvora::base {

// The time formatted in UTC with a strftime-style pattern ("%Y-%m-%d %H:%M:%S").
std::string format_utc(std::chrono::system_clock::time_point time, const char* pattern);

// Elapsed whole seconds as "{minutes}m {seconds}s": 59 -> "0m 59s", 3725 -> "62m 5s".
std::string duration_text(std::uint64_t whole_seconds);
std::string duration_text(std::chrono::steady_clock::duration elapsed);

}  // namespace halvora::base
