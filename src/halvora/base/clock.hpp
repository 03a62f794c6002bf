#pragma once

#include <chrono>
#include <cstdint>

namespace halvora::base {

// Every "now" of the system goes through a Clock so that tests can move time by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point system_now() const = 0;
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;

  // Whole seconds since the Unix epoch, the fraction dropped (the unit of token expiry).
  std::uint64_t unix_seconds() const;
};

// Every wait of the system (Retry-After, retry pauses, polling) goes through a Sleeper.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

Clock& system_clock();
Sleeper& real_sleeper();

}  // namespace halvora::base
