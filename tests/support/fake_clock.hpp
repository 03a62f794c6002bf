#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "halvora/base/clock.hpp"

namespace halvora::testing {

// A clock that moves only when told to; sleeping on its sleeper moves it forward at once.
class FakeClock final : public base::Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start =
                         std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)))
      : m_system(start) {}

  std::chrono::system_clock::time_point system_now() const override {
    std::lock_guard lock(m_mutex);
    return m_system;
  }
  std::chrono::steady_clock::time_point steady_now() const override {
    std::lock_guard lock(m_mutex);
    return m_steady;
  }
  void advance(std::chrono::milliseconds step) {
    std::lock_guard lock(m_mutex);
    m_system += step;
    m_steady += step;
  }

 private:
  mutable std::mutex m_mutex;
  std::chrono::system_clock::time_point m_system;
  std::chrono::steady_clock::time_point m_steady{};
};

// Records every wait and returns at once, moving the fake clock (when given) by the wait.
class RecordingSleeper final : public base::Sleeper {
 public:
  explicit RecordingSleeper(FakeClock* clock = nullptr) : m_clock(clock) {}

  void sleep_for(std::chrono::milliseconds duration) override {
    {
      std::lock_guard lock(m_mutex);
      m_waits.push_back(duration);
    }
    if (m_clock != nullptr) m_clock->advance(duration);
  }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(m_mutex);
    return m_waits;
  }

 private:
  FakeClock* m_clock;
  mutable std::mutex m_mutex;
  std::vector<std::chrono::milliseconds> m_waits;
};

}  // namespace halvora::testing
