/*
 * Keeps a bounded queue of numbered events that emit fills and wait_after reads without removing
 * anything, so each reader follows the stream at its own position. One mutex guards the queue, its
 * byte count, the last number and the closed flag; sse_frame then formats an event as text.
 */
#include "halvora/app/event_hub.hpp"

#include <algorithm>
#include <string_view>

namespace halvora::app {

Status EventHub::emit(std::string_view name, std::string json_payload) {
  if (!base::is_valid_event_name(name)) return fail(base::invalid_event_name_error(name));
  {
    std::lock_guard lock(m_mutex);
    m_bytes += name.size() + json_payload.size();
    m_events.push_back({++m_last_id, std::string(name), std::move(json_payload)});
    // Drops the oldest events until both limits hold. With a backlog of 3, adding event 4 drops
    // event 1. Stopping at one event keeps the newest even when it alone exceeds the byte limit.
    while (m_events.size() > 1 && (m_events.size() > m_backlog || m_bytes > m_backlog_bytes)) {
      m_bytes -= m_events.front().name.size() + m_events.front().payload.size();
      m_events.pop_front();
    }
  }
  m_changed.notify_all();
  return {};
}

std::uint64_t EventHub::last_id() const {
  std::lock_guard lock(m_mutex);
  return m_last_id;
}

std::vector<NumberedEvent> EventHub::wait_after(std::uint64_t after,
                                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, timeout, [&] { return m_closed || m_last_id > after; });
  if (m_closed) return {};
  // Numbers rise along the queue, so the first match starts the whole answer: with 5 to 9 kept,
  // after 7 gives 8 and 9, and after 2 gives all five. After a timeout nothing matches and the
  // range is empty.
  const auto first = std::find_if(m_events.begin(), m_events.end(),
                                  [&](const NumberedEvent& event) { return event.id > after; });
  return {first, m_events.end()};
}

void EventHub::close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_changed.notify_all();
}

bool EventHub::closed() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

std::string sse_frame(const NumberedEvent& event) {
  std::string frame = "id: " + std::to_string(event.id) + "\nevent: " + event.name + "\n";
  // A payload with line breaks becomes several data lines; the page joins them with "\n" again.
  std::string_view rest = event.payload;
  // The payload "a\nb" gives two data lines, and an empty payload still gives one.
  for (;;) {
    const auto end = rest.find('\n');
    frame.append("data: ").append(rest.substr(0, end)).append("\n");
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return frame + "\n";
}

}  // namespace halvora::app
