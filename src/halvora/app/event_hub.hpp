#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "halvora/base/event_sink.hpp"

namespace halvora::app {

// One emitted event with its place in the order of all events.
struct NumberedEvent {
  std::uint64_t id;
  std::string name;
  std::string payload;  // JSON text
};

// Fans events out to every connected page. Each event gets the next number under one lock, so
// the events of one thread keep the order in which it emitted them. The last `backlog` events are
// kept, and no more than `backlog_bytes` of them (the newest event always), so a page that
// reconnects with the number of the last event it saw gets what it missed.
class EventHub final : public base::EventSink {
 public:
  explicit EventHub(std::size_t backlog = 1024, std::size_t backlog_bytes = 16u << 20)
      : m_backlog(backlog), m_backlog_bytes(backlog_bytes) {}

  Status emit(std::string_view name, std::string json_payload) override;

  // The number of the newest event (0 before the first); a new stream starts after it.
  std::uint64_t last_id() const;

  // The kept events numbered after `after`; waits up to `timeout` for one when there is none.
  // Empty when the wait ran out or the hub is closed.
  std::vector<NumberedEvent> wait_after(std::uint64_t after, std::chrono::milliseconds timeout);

  // Ends every wait and every stream (at shutdown).
  void close();
  bool closed() const;

 private:
  const std::size_t m_backlog;
  const std::size_t m_backlog_bytes;
  std::size_t m_bytes = 0;  // of the kept events' names and payloads
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<NumberedEvent> m_events;
  std::uint64_t m_last_id = 0;
  bool m_closed = false;
};

// The Server-Sent Events frame of one event: its number, its name and its payload.
std::string sse_frame(const NumberedEvent& event);

}  // namespace halvora::app
