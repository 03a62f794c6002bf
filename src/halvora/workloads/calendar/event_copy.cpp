#include "halvora/workloads/calendar/event_copy.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "halvora/base/json_args.hpp"
#include "halvora/base/redaction.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/url.hpp"

namespace halvora::workloads::calendar {

namespace {

using nlohmann::json;
using std::chrono::days;
using std::chrono::sys_days;

constexpr std::string_view k_listing_select =
    "$select=id,subject,type,originalStartTimeZone,originalEndTimeZone";
constexpr std::string_view k_instance_select = "$select=id,type,originalStart";

// Members of a read event that its copy leaves out: who organises and attends (a copy with
// attendees would send them invitations), and what the service sets itself.
constexpr std::array<std::string_view, 7> k_left_out = {
    "id",      "organizer", "attendees", "createdDateTime", "lastModifiedDateTime",
    "iCalUId", "changeKey"};
// What an occurrence has of its own and a change of it cannot carry.
constexpr std::array<std::string_view, 4> k_occurrence_only = {"recurrence", "type",
                                                               "seriesMasterId", "originalStart"};

// How far around the compared window the source's occurrences are read, so that one moved a
// little across the window's edge is still found at the source.
constexpr days k_source_margin{31};
constexpr days k_open_series_horizon{366};

std::string string_member(const json& object, std::string_view name) {
  return base::string_member(object, name).value_or("");
}

// A zone the service can be asked for: Windows and IANA names; not the legacy custom zones
// ("tzone://Microsoft/Custom") nor anything that cannot stand inside the header's quotes.
std::optional<std::string> usable_zone(const std::string& zone) {
  if (zone.empty() || zone.starts_with("tzone://")) return std::nullopt;
  const bool printable = std::all_of(zone.begin(), zone.end(), [](char c) {
    return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\';
  });
  if (!printable) return std::nullopt;
  return zone;
}

json copy_without(json object, std::span<const std::string_view> names) {
  if (!object.is_object()) return object;
  for (const auto name : names) object.erase(std::string(name));
  for (auto it = object.begin(); it != object.end();) {
    it = it.key().starts_with("@odata.") ? object.erase(it) : std::next(it);
  }
  return object;
}

std::string event_url(const std::string& events, const std::string& id) {
  return events + "/" + net::encode_path_segment(id);
}

// One event or occurrence with its start and end given in `zone` (in UTC when there is none).
Result<json> read_event(const CalendarPair& calendars, const std::string& id,
                        const std::optional<std::string>& zone) {
  auto request = net::Request::get(event_url(calendars.source_events, id));
  if (zone) request.header("Prefer", "outlook.timezone=\"" + *zone + "\"");
  auto response = calendars.source.send(std::move(request));
  if (!response) return fail(response.error());
  return response->json();
}

Result<json> send_json(const CalendarPair& calendars, std::string method, std::string url,
                       const json& body) {
  auto response =
      calendars.dest.send(net::Request(std::move(method), std::move(url)).json_body(body));
  if (!response) return fail(response.error());
  return response->json();
}

std::optional<sys_days> read_date(const std::string& text) {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &year, &month, &day, &tail) != 3) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                         std::chrono::day(day)};
  if (!date.ok()) return std::nullopt;
  return sys_days(date);
}

std::string start_of(sys_days day) {
  const std::chrono::year_month_day date(day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT00:00:00Z", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// The days within which a series' occurrences are compared: from the day before its range
// starts to two days after its end date, or to a year from now when it has none.
std::optional<std::pair<sys_days, sys_days>> occurrence_window(
    const json& series, std::chrono::system_clock::time_point now) {
  const auto recurrence = series.find("recurrence");
  if (recurrence == series.end() || !recurrence->is_object()) return std::nullopt;
  const auto range = recurrence->value("range", json::object());
  const auto start = read_date(string_member(range, "startDate"));
  if (!start) return std::nullopt;
  if (string_member(range, "type") == "endDate") {
    if (const auto end = read_date(string_member(range, "endDate"))) {
      return std::pair(*start - days(1), *end + days(2));
    }
  }
  return std::pair(*start - days(1),
                   std::max(*start, std::chrono::floor<days>(now)) + k_open_series_horizon);
}

std::string instances_url(const std::string& events, const std::string& id, sys_days from,
                          sys_days to) {
  return event_url(events, id) +
         "/instances?startDateTime=" + net::encode_query_value(start_of(from)) +
         "&endDateTime=" + net::encode_query_value(start_of(to)) + "&" +
         std::string(k_instance_select);
}

struct DestAction {
  std::string dest_id;
  std::string original_start;
  std::optional<std::string> source_change;  // the source exception's id; none: removed there
};

// Makes the occurrences of the copied series differ from it as the source's differ from theirs.
// Gives one note per occurrence that could not be matched.
std::vector<std::string> copy_occurrences(const CalendarPair& calendars, const json& series,
                                          const std::string& source_id, const std::string& dest_id,
                                          const std::string& zone) {
  const auto window = occurrence_window(series, calendars.now);
  if (!window) {
    return {"its occurrences could not be compared: the series has no readable date range"};
  }
  // Original start (UTC text, the same form on both sides) -> the source's changed occurrence.
  std::set<std::string> source_starts;
  std::map<std::string, std::string> changed;
  const auto source_walk = graph::for_each_page(
      calendars.source,
      instances_url(calendars.source_events, source_id, window->first - k_source_margin,
                    window->second + k_source_margin),
      [&](std::vector<json> values) -> Status {
        for (const auto& occurrence : values) {
          const auto start = string_member(occurrence, "originalStart");
          source_starts.insert(start);
          if (string_member(occurrence, "type") == "exception") {
            changed[start] = string_member(occurrence, "id");
          }
        }
        return {};
      });
  if (!source_walk) {
    return {"its occurrences could not be read: " +
            base::redact_urls_in_text(source_walk.error().text)};
  }

  // The actions are gathered before any is taken: a removal would shift the pages still to come.
  std::vector<DestAction> actions;
  const auto dest_walk = graph::for_each_page(
      calendars.dest, instances_url(calendars.dest_events, dest_id, window->first, window->second),
      [&](std::vector<json> values) -> Status {
        for (const auto& occurrence : values) {
          auto start = string_member(occurrence, "originalStart");
          auto id = string_member(occurrence, "id");
          if (!source_starts.contains(start)) {
            actions.push_back({std::move(id), std::move(start), std::nullopt});
          } else if (const auto it = changed.find(start); it != changed.end()) {
            actions.push_back({std::move(id), std::move(start), it->second});
            changed.erase(it);
          }
        }
        return {};
      });
  if (!dest_walk) {
    return {"the copied series' occurrences could not be read: " +
            base::redact_urls_in_text(dest_walk.error().text)};
  }

  std::vector<std::string> notes;
  for (const auto& action : actions) {
    const auto dest_url = event_url(calendars.dest_events, action.dest_id);
    if (!action.source_change) {
      auto removed = calendars.dest.send(net::Request("DELETE", dest_url));
      if (!removed) {
        notes.push_back("the occurrence of " + action.original_start +
                        ", removed at the source, could not be removed: " +
                        base::redact_urls_in_text(removed.error().text));
      }
      continue;
    }
    auto occurrence = read_event(calendars, *action.source_change, zone);
    Status copied;
    if (!occurrence) {
      copied = fail(occurrence.error());
    } else if (auto sent = send_json(
                   calendars, "PATCH", dest_url,
                   copy_without(copy_without(*occurrence, k_left_out), k_occurrence_only));
               !sent) {
      copied = fail(sent.error());
    }
    if (!copied) {
      notes.push_back("the changed occurrence of " + action.original_start +
                      " could not be copied: " + base::redact_urls_in_text(copied.error().text));
    }
  }
  for (const auto& [start, id] : changed) {
    notes.push_back("the changed occurrence of " + start +
                    " has no counterpart in the copied series");
  }
  return notes;
}

std::string joined(const std::vector<std::string>& notes) {
  std::string text;
  for (const auto& note : notes) text += (text.empty() ? "" : "; ") + note;
  return text;
}

}  // namespace

Result<std::vector<EventRef>> list_events(const CalendarPair& calendars, std::string_view filter) {
  std::string url = calendars.source_events + "?" + std::string(k_listing_select);
  if (!filter.empty()) url += "&" + std::string(filter);
  std::vector<EventRef> events;
  auto walked =
      graph::for_each_page(calendars.source, url, [&events](std::vector<json> values) -> Status {
        for (const auto& value : values) {
          EventRef event;
          event.id = string_member(value, "id");
          event.subject = base::string_member(value, "subject");
          event.start_zone = string_member(value, "originalStartTimeZone");
          event.end_zone = string_member(value, "originalEndTimeZone");
          event.series = string_member(value, "type") == "seriesMaster";
          events.push_back(std::move(event));
        }
        return {};
      });
  if (!walked) return fail(walked.error());
  return events;
}

EventOutcome copy_event(const CalendarPair& calendars, const EventRef& event,
                        kit::DestinationIndex& copies) {
  if (const auto found = copies.find({event.id, std::nullopt})) {
    return {engine::ItemStatus::skipped, std::string(engine::skip_text(found->reason))};
  }
  const auto zone = usable_zone(event.start_zone);
  auto source = read_event(calendars, event.id, zone);
  if (!source) {
    return {engine::ItemStatus::failed,
            "The event could not be read: " + base::redact_urls_in_text(source.error().text)};
  }
  // An event that ends in another zone than it starts (a flight) keeps that zone for its end.
  if (const auto end_zone = usable_zone(event.end_zone); end_zone && end_zone != zone) {
    if (auto in_end_zone = read_event(calendars, event.id, end_zone);
        in_end_zone && in_end_zone->contains("end")) {
      (*source)["end"] = (*in_end_zone)["end"];
    }
  }

  auto body = copy_without(*source, k_left_out);
  kit::mark_with_source_id(body, event.id);
  auto created = send_json(calendars, "POST", calendars.dest_events, body);
  if (!created)
    return {engine::ItemStatus::failed, base::redact_urls_in_text(created.error().text),
            created.error()};
  const auto dest_id = string_member(*created, "id");
  if (!dest_id.empty()) (void)copies.remember({event.id, std::nullopt}, dest_id);
  if (!event.series) return {engine::ItemStatus::migrated, std::nullopt};

  if (!zone) {
    return {engine::ItemStatus::warning,
            "The series was copied in UTC, since its time zone '" + event.start_zone +
                "' cannot be asked for; its occurrences may be an hour off across "
                "daylight-saving changes and were not compared"};
  }
  if (dest_id.empty()) {
    return {engine::ItemStatus::warning,
            "The copied series has no id; its occurrences were not compared"};
  }
  const auto notes = copy_occurrences(calendars, *source, event.id, dest_id, *zone);
  if (notes.empty()) return {engine::ItemStatus::migrated, std::nullopt};
  return {engine::ItemStatus::warning, "The series was copied, but " + joined(notes)};
}

}  // namespace halvora::workloads::calendar
