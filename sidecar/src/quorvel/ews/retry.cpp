/*
 * Turns one failed attempt into either a wait or the end of the request. The caller owns the two
 * counters and passes the same pair for every attempt; neither is reset by a failure of the other
 * kind, so one request can go through two transient waits and nine throttled ones.
 */
#include "quorvel/ews/retry.hpp"

#include <algorithm>

namespace quorvel::ews {

std::optional<std::chrono::milliseconds> next_wait(const RetryPolicy& policy, const Failure& failed,
                                                   int& transient, int& throttled) {
  using std::chrono::milliseconds;
  switch (failed.kind) {
    case Failure::Kind::response_error:
    case Failure::Kind::unauthorized:
      return std::nullopt;
    case Failure::Kind::throttled: {
      // Counted before the test, so the tenth throttled failure ends the request without a wait or
      // a record. Without a given back-off the waits grow from 5 s to 45 s.
      if (++throttled >= k_max_throttled_attempts) return std::nullopt;
      const milliseconds wait = failed.back_off
                                    ? std::min<milliseconds>(*failed.back_off, k_max_back_off)
                                    : milliseconds(5000 * throttled);
      // Rounded up for the message only: 1500 ms is logged as 2 seconds, while the wait stays 1500
      // ms.
      const auto seconds = (wait.count() + 999) / 1000;
      policy.records.log(output::Level::warn, "EWS Throttling hit (" + failed.code +
                                                  "). Retrying in " + std::to_string(seconds) +
                                                  " seconds...");
      return wait;
    }
    case Failure::Kind::transient: {
      if (++transient >= k_max_transient_attempts) return std::nullopt;
      const int seconds = 2 * transient;
      policy.records.log(output::Level::warn, "Transient error: " + failed.message +
                                                  ". Retrying in " + std::to_string(seconds) +
                                                  " seconds...");
      return milliseconds(1000 * seconds);
    }
  }
  return std::nullopt;
}

}  // namespace quorvel::ews
