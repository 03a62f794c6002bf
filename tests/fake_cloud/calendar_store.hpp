#pragma once

// The events of the fake calendars: single events and recurring series, with occurrences that
// differ from their series (exceptions) and occurrences removed from it. A series is anchored in
// its start time zone, so its occurrences keep their wall-clock time across daylight-saving
// changes and move against UTC, as Outlook's do.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tenant.hpp"
#include "time_zones.hpp"

namespace halvora::fake {

// An occurrence of a series changed on its own.
struct OccurrenceChange {
  nlohmann::json fields = nlohmann::json::object();  // the members that differ, start/end aside
  std::optional<Seconds> start;
  std::optional<Seconds> end;
};

struct CalendarEvent {
  std::string id;
  std::string owner;       // "users/{id}", "me" or "groups/{id}"
  nlohmann::json fields;   // the writable members as created, start and end aside
  std::string start_zone;  // the zones the event was created in
  std::string end_zone;
  Seconds start{};  // UTC; for a series, its first occurrence
  Seconds end{};
  std::string created;                             // createdDateTime
  std::map<Seconds, OccurrenceChange> exceptions;  // by original start
  std::set<Seconds> cancelled;                     // original starts

  bool is_series() const;
};

// A refusal of the service: status, error code and message.
struct CalendarError {
  int status = 400;
  std::string code;
  std::string message;
};

// An occurrence of a series: the original start names it.
struct Occurrence {
  const CalendarEvent* series = nullptr;
  Seconds original_start{};
};

// All calendars of one tenant.
class CalendarStore {
 public:
  // A new event from a create request's body; read-only members and annotations are ignored as
  // the service ignores them.
  std::variant<CalendarEvent*, CalendarError> create(Tenant& tenant, const std::string& owner,
                                                     const nlohmann::json& body,
                                                     const std::string& now);
  // Single events and series of the owner, in creation order.
  std::vector<const CalendarEvent*> events(const std::string& owner) const;
  CalendarEvent* find(const std::string& owner, std::string_view id);
  // An id of the form the instance listing gives.
  std::optional<Occurrence> find_occurrence(const std::string& owner, std::string_view id) const;

  // The occurrences and exceptions of a series that overlap [from, to), in order of their
  // original start; an error for a recurrence pattern the fake does not expand.
  std::variant<std::vector<Occurrence>, CalendarError> instances(const CalendarEvent& series,
                                                                 Seconds from, Seconds to) const;

  std::optional<CalendarError> change_occurrence(const Occurrence& occurrence,
                                                 const nlohmann::json& body);
  void cancel_occurrence(const Occurrence& occurrence);

 private:
  std::map<std::string, std::vector<CalendarEvent>> m_events;  // by owner
};

// The JSON of an event or an occurrence with start and end in `zone` (UTC when none).
nlohmann::json event_json(const CalendarEvent& event, const std::string& zone);
nlohmann::json occurrence_json(const Occurrence& occurrence, const std::string& zone);
// The start and end of an occurrence (its change's, when it has one).
std::pair<Seconds, Seconds> occurrence_times(const Occurrence& occurrence);

}  // namespace halvora::fake
