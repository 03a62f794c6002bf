/*
 * Supplies the real clock and sleeper, and derives whole Unix seconds from whichever clock is in
 * use.
 */
#include "halvora/base/clock.hpp"

#include <thread>

namespace halvora::base {

std::uint64_t Clock::unix_seconds() const {
  const auto since_epoch = system_now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A time before 1970 gives 0, as a cast of -1 to unsigned would become a huge number.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point system_now() const override {
    return std::chrono::system_clock::now();
  }
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::now();
  }
};

class RealSleeper final : public Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

// Built on first use, which C++ makes safe between threads, and then shared by its callers.
Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

Sleeper& real_sleeper() {
  static RealSleeper sleeper;
  return sleeper;
}

}  // namespace halvora::base
