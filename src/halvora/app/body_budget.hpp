#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace halvora::app {

struct BodyLimits {
  // The largest body held in memory whole (a save's `contents` is streamed to a file instead).
  std::size_t max_body = 64u << 20;
  // The bytes of bodies held at once, across every connection.
  std::size_t held_at_once = 128u << 20;
  // How long a body waits for room before it is answered 503 with Retry-After.
  std::chrono::milliseconds patience{10'000};
};

// The bytes of request bodies held in memory at once: a body takes its share before it is read
// and gives it back once it has been parsed, so that many large bodies read in parallel cannot
// take the process's memory.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t bytes) : m_free(bytes) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  class Share {
   public:
    Share(Share&& other) noexcept : m_budget(other.m_budget), m_bytes(other.m_bytes) {
      other.m_budget = nullptr;
    }
    Share& operator=(Share&&) = delete;
    ~Share() {
      if (m_budget != nullptr) m_budget->give_back(m_bytes);
    }

   private:
    friend class BodyBudget;
    Share(BodyBudget& budget, std::size_t bytes) : m_budget(&budget), m_bytes(bytes) {}
    BodyBudget* m_budget;
    std::size_t m_bytes;
  };

  // Waits up to `patience` until `bytes` fit; nothing when they do not fit in time.
  std::optional<Share> take(std::size_t bytes, std::chrono::milliseconds patience);

 private:
  void give_back(std::size_t bytes);

  std::mutex m_mutex;
  std::condition_variable m_returned;
  std::size_t m_free;
};

}  // namespace halvora::app
