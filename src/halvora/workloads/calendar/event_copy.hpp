#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/result.hpp"
#include "halvora/engine/item_status.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/workloads/kit/destination_index.hpp"

namespace halvora::workloads::calendar {

// One calendar's events at the source and the collection their copies go to: a mailbox's
// "/events" or a group's.
struct CalendarPair {
  graph::Service source;
  graph::Service dest;
  std::string source_events;  // "{graph}/v1.0/users/{id}/events", ".../groups/{id}/events"
  std::string dest_events;
  // Series without an end date are compared occurrence by occurrence up to a year after this.
  std::chrono::system_clock::time_point now;
};

// One event of a listing: what its copy needs to know before the event is read whole.
struct EventRef {
  std::string id;
  std::optional<std::string> subject;  // when the listing gave a string
  std::string start_zone;              // originalStartTimeZone, "" when absent
  std::string end_zone;                // originalEndTimeZone
  bool series = false;                 // a recurring series' master
};

// The single events and series of the source calendar, page by page; `filter` ("$filter=...",
// encoded, or empty) narrows the listing. Only these few members are held, never whole events.
Result<std::vector<EventRef>> list_events(const CalendarPair& calendars, std::string_view filter);

// How the copy of one event ended: "Migrated", "Warning" (created, but something of it could not
// be copied, said in the message), "Failed" (not created) or "Skipped" (copied by an earlier run).
struct EventOutcome {
  engine::ItemStatus status;
  std::optional<std::string> message;
  std::optional<Error> refusal =
      std::nullopt;  // the destination's refusal of the copy, when that was the failure
};

// Copies one event so that it keeps its time zone: it is read with its start and end in the
// zones it was created in ("Prefer: outlook.timezone"), so a recurring series stays on its
// wall-clock time across daylight-saving changes. Organizer, attendees (the copy sends no
// invitations) and the members the service sets itself are left out. For a series, the
// occurrences that differ from it at the source are then made to differ the same way: changed
// ones are changed, removed ones removed.
//
// The copy carries the source event's id. An event that `copies` (the destination calendar's
// index by that id, kit::index_marked_copies) holds already is left as its copy is (that copy's
// occurrences included) and "Skipped"; a new copy is remembered in `copies`.
EventOutcome copy_event(const CalendarPair& calendars, const EventRef& event,
                        kit::DestinationIndex& copies);

}  // namespace halvora::workloads::calendar
