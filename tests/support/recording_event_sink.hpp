#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "halvora/base/event_sink.hpp"

namespace halvora::testing {

// Keeps every emitted event in order; refuses names the way the real sink does.
class RecordingEventSink final : public base::EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;  // the JSON text as emitted
    nlohmann::json json() const { return nlohmann::json::parse(payload); }
  };

  Status emit(std::string_view name, std::string json_payload) override {
    if (!base::is_valid_event_name(name)) return fail(base::invalid_event_name_error(name));
    if (on_progress && name == "migration-progress") {
      on_progress(nlohmann::json::parse(json_payload).value("status", ""));
    }
    std::lock_guard lock(m_mutex);
    m_events.push_back({std::string(name), std::move(json_payload)});
    return {};
  }

  // Called with the status of each "migration-progress" event as it is emitted, on the
  // emitting thread; set it before the events begin.
  std::function<void(const std::string& status)> on_progress;

  std::vector<Event> events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::vector<Event> events_named(std::string_view name) const {
    std::vector<Event> matching;
    for (auto& event : events()) {
      if (event.name == name) matching.push_back(event);
    }
    return matching;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Event> m_events;
};

}  // namespace halvora::testing
