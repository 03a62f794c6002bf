/*
 * Keeps events in memory by owner and works out a series' occurrences from its recurrence whenever
 * they are asked for, instead of storing them. Times are held as UTC instants beside the zone they
 * were given in, because a recurrence repeats at a local time of day. Creating, finding and
 * listing all walk the recurrence through one shared expansion. Changes and cancellations are kept
 * in the series under the occurrence's original start, which is also part of its id, and the JSON
 * builders lay them over the series' own fields.
 */
#include "calendar_store.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "outlook_owner.hpp"

namespace halvora::fake {

namespace {

using namespace std::chrono;

// Members that the service sets itself; a request that carries them is not refused, they are
// only left out.
bool is_read_only(std::string_view name) {
  static constexpr std::array<std::string_view, 16> k_read_only = {"id",
                                                                   "createdDateTime",
                                                                   "lastModifiedDateTime",
                                                                   "changeKey",
                                                                   "iCalUId",
                                                                   "type",
                                                                   "seriesMasterId",
                                                                   "originalStart",
                                                                   "organizer",
                                                                   "webLink",
                                                                   "isOrganizer",
                                                                   "responseStatus",
                                                                   "hasAttachments",
                                                                   "bodyPreview",
                                                                   "originalStartTimeZone",
                                                                   "originalEndTimeZone"};
  return name.starts_with("@odata.") ||
         std::find(k_read_only.begin(), k_read_only.end(), name) != k_read_only.end();
}

// The members an event shows as they were set; start and end are kept as instants, extended
// properties by the routes (ExtendedPropertyStore).
nlohmann::json writable_fields(const nlohmann::json& body) {
  nlohmann::json fields = nlohmann::json::object();
  for (const auto& [name, value] : body.items()) {
    if (!is_read_only(name) && name != "start" && name != "end" &&
        name != "singleValueExtendedProperties" && name != "multiValueExtendedProperties") {
      fields[name] = value;
    }
  }
  return fields;
}

struct ZonedTime {
  Seconds utc;
  std::string zone;
};

// Reads a local date and time with its zone, UTC when none is named, and turns it into an instant:
// 09:00 in a zone two hours ahead of UTC is kept as 07:00 UTC. The zone is checked before the
// conversion that relies on it.
std::variant<ZonedTime, CalendarError> read_time(const nlohmann::json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end() || !it->is_object() || !it->contains("dateTime") ||
      !(*it)["dateTime"].is_string()) {
    return CalendarError{400, "ErrorPropertyValidationFailure",
                         std::string("The event needs a ") + name + " date and time."};
  }
  const auto zone = it->value("timeZone", std::string("UTC"));
  if (!is_known_zone(zone)) {
    return CalendarError{400, "ErrorTimeZoneNotSupported",
                         "A valid TimeZone value must be specified. The following TimeZone value "
                         "is not supported: '" +
                             zone + "'."};
  }
  const auto wall = parse_date_time((*it)["dateTime"].get<std::string>());
  if (!wall) {
    return CalendarError{400, "ErrorInvalidRequest", std::string("Cannot read ") + name + "."};
  }
  return ZonedTime{to_utc(WallTime{*wall}, zone), zone};
}

nlohmann::json zoned(Seconds utc, const std::string& zone) {
  return {{"dateTime", format_date_time(to_wall(utc, zone).value)}, {"timeZone", zone}};
}

std::optional<sys_days> parse_date(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  // Recurrence ranges give a bare date, so midnight is added to make it readable as a date and
  // time. A missing date arrives as null and yields nothing, which lets the caller choose a
  // default.
  const auto time = parse_date_time(value.get<std::string>() + "T00:00:00");
  if (!time) return std::nullopt;
  return floor<days>(*time);
}

std::optional<weekday> weekday_named(const nlohmann::json& name) {
  static constexpr std::array<std::string_view, 7> k_days = {
      "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
  for (unsigned i = 0; i < k_days.size(); ++i) {
    // The table starts at Sunday because weekday(0) is Sunday, so the index serves directly as the
    // day. Names match in lower case only.
    if (name.is_string() && name.get<std::string>() == k_days[i]) return weekday(i);
  }
  return std::nullopt;
}

// Bounds the expansion of a series without an end when the callback never stops it. It also ends a
// monthly pattern whose day never exists, such as day 31 every 12 months from February.
constexpr int k_longest_expansion = 200'000;

// Calls `take` with the original start of every occurrence of the series, in order, until it
// answers false or the recurrence ends; cancelled ones included.
std::optional<CalendarError> for_each_original_start(const CalendarEvent& series,
                                                     const std::function<bool(Seconds)>& take) {
  // The series must have a recurrence object: callers check is_series first, as the lookup on a
  // const object does not allow a missing key.
  const auto& recurrence = series.fields["recurrence"];
  const auto& pattern = recurrence.value("pattern", nlohmann::json::object());
  const auto& range = recurrence.value("range", nlohmann::json::object());
  const auto type = pattern.value("type", std::string());
  // An interval of 0 or less would keep the loops below from moving forward, so it counts as 1.
  const int interval = std::max(1, pattern.value("interval", 1));

  // Days and time of day are taken in the series' own zone. In UTC an event late in the evening
  // could fall on another date and so on the wrong weekday.
  const auto first_wall = to_wall(series.start, series.start_zone).value;
  const auto first_day = floor<days>(first_wall);
  const auto time_of_day = first_wall - first_day;
  const auto range_start =
      parse_date(range.value("startDate", nlohmann::json())).value_or(first_day);
  const auto range_type = range.value("type", std::string("noEnd"));
  const auto range_end = parse_date(range.value("endDate", nlohmann::json()));
  const int count = range.value("numberOfOccurrences", 0);
  // The check comes before the expansion because emit reads the end date without testing it.
  if (range_type == "endDate" && !range_end) {
    return CalendarError{400, "ErrorInvalidRecurrence", "The recurrence range needs an endDate."};
  }

  int taken = 0;
  // False once the recurrence has ended or `take` wants no more.
  auto emit = [&](sys_days day) {
    // The end date is inclusive and compared as a local day: a range ending on 10 May still has
    // its occurrence on 10 May.
    if (range_type == "endDate" && day > *range_end) return false;
    if (range_type == "numbered" && taken >= count) return false;
    ++taken;
    // The local time is converted anew for each day, so 09:00 stays 09:00 when the clocks change:
    // in a zone that goes from one to two hours ahead of UTC, the instants go from 08:00 to 07:00
    // UTC.
    return take(to_utc(WallTime{Seconds(day) + time_of_day}, series.start_zone));
  };

  if (type == "daily") {
    for (int k = 0; k < k_longest_expansion; ++k) {
      // With an interval of 3 from 1 May this gives 1, 4 and 7 May.
      if (!emit(range_start + days(k * interval))) return std::nullopt;
    }
  } else if (type == "weekly") {
    std::vector<weekday> chosen;
    for (const auto& name : pattern.value("daysOfWeek", nlohmann::json::array())) {
      if (const auto day = weekday_named(name)) chosen.push_back(*day);
    }
    if (chosen.empty()) {
      return CalendarError{400, "ErrorInvalidRecurrence", "A weekly pattern needs daysOfWeek."};
    }
    const auto first =
        weekday_named(pattern.value("firstDayOfWeek", nlohmann::json("sunday"))).value_or(Sunday);
    // Subtracting weekdays gives 0 to 6 days, so this is the start of the week that holds the
    // range start. For Wednesday 1 May 2024 with weeks from Monday it is 29 April. Every second
    // week on Monday and Wednesday then gives 1, 13 and 15 May; 29 April lies before the range and
    // is skipped.
    const auto week_start = range_start - (weekday(range_start) - first);
    for (int week = 0; week < k_longest_expansion; week += interval) {
      for (int offset = 0; offset < 7; ++offset) {
        const auto day = week_start + days(week * 7 + offset);
        if (day < range_start ||
            std::find(chosen.begin(), chosen.end(), weekday(day)) == chosen.end()) {
          continue;
        }
        if (!emit(day)) return std::nullopt;
      }
    }
  } else if (type == "absoluteMonthly") {
    const auto month_start =
        year_month_day(range_start).year() / year_month_day(range_start).month();
    const unsigned day_of_month = pattern.value("dayOfMonth", 1u);
    for (int k = 0; k < k_longest_expansion; k += interval) {
      const auto date = (month_start + months(k)) / day(day_of_month);
      // Months without the day are passed over and do not use up the numbered count: day 31 from
      // January gives 31 January, then 31 March.
      if (!date.ok() || sys_days(date) < range_start) continue;
      if (!emit(sys_days(date))) return std::nullopt;
    }
  } else {
    return CalendarError{501, "NotModelled",
                         "The fake cloud does not expand recurrence pattern '" + type + "'."};
  }
  return std::nullopt;
}

}  // namespace

// A recurrence of null counts as none, so such an event is a single one.
bool CalendarEvent::is_series() const {
  const auto it = fields.find("recurrence");
  return it != fields.end() && it->is_object();
}

std::variant<CalendarEvent*, CalendarError> CalendarStore::create(Tenant& tenant,
                                                                  const std::string& owner,
                                                                  const nlohmann::json& body,
                                                                  const std::string& now) {
  if (!body.is_object()) {
    return CalendarError{400, "RequestBodyRead", "The request body is not an event."};
  }
  auto start = read_time(body, "start");
  if (auto* error = std::get_if<CalendarError>(&start)) return *error;
  auto end = read_time(body, "end");
  if (auto* error = std::get_if<CalendarError>(&end)) return *error;
  CalendarEvent event;
  event.id = new_outlook_id(tenant, "event");
  event.owner = owner;
  event.fields = writable_fields(body);
  event.start_zone = std::get<ZonedTime>(start).zone;
  event.end_zone = std::get<ZonedTime>(end).zone;
  event.start = std::get<ZonedTime>(start).utc;
  event.end = std::get<ZonedTime>(end).utc;
  event.created = now;
  if (event.is_series()) {
    // Stopping at the first start is enough to bring out an unusable recurrence. It happens before
    // the event is stored, so a refused series never enters the calendar, and later expansions can
    // rely on its pattern.
    const auto checked = for_each_original_start(event, [](Seconds) { return false; });
    if (checked) return *checked;
  }
  auto& events = m_events[owner];
  events.push_back(std::move(event));
  return &events.back();
}

std::vector<const CalendarEvent*> CalendarStore::events(const std::string& owner) const {
  std::vector<const CalendarEvent*> found;
  if (const auto it = m_events.find(owner); it != m_events.end()) {
    for (const auto& event : it->second) found.push_back(&event);
  }
  return found;
}

CalendarEvent* CalendarStore::find(const std::string& owner, std::string_view id) {
  const auto it = m_events.find(owner);
  if (it == m_events.end()) return nullptr;
  for (auto& event : it->second) {
    if (event.id == id) return &event;
  }
  return nullptr;
}

std::optional<Occurrence> CalendarStore::find_occurrence(const std::string& owner,
                                                         std::string_view id) const {
  // An occurrence id is the series id, "!" and the original start in UTC. The split is at the last
  // "!", so the series id itself may contain one.
  const auto bang = id.rfind('!');
  if (bang == std::string_view::npos) return std::nullopt;
  const auto original = parse_date_time(id.substr(bang + 1));
  const auto it = m_events.find(owner);
  if (!original || it == m_events.end()) return std::nullopt;
  for (const auto& series : it->second) {
    if (series.id != id.substr(0, bang) || !series.is_series()) continue;
    // A cancelled start is still produced by the expansion, so it has to be turned away here.
    if (series.cancelled.contains(*original)) return std::nullopt;
    bool found = false;
    for_each_original_start(series, [&](Seconds start) {
      found = start == *original;
      // Starts come in ascending order, so the walk can end at the first one that is not before
      // the wanted time. If that one is later, the id names no occurrence.
      return start < *original;
    });
    if (found) return Occurrence{&series, *original};
  }
  return std::nullopt;
}

std::variant<std::vector<Occurrence>, CalendarError> CalendarStore::instances(
    const CalendarEvent& series, Seconds from, Seconds to) const {
  std::vector<Occurrence> found;
  // An exception may have moved away from its original day; look a little past the window.
  const auto last_original = to + days(2);
  const auto error = for_each_original_start(series, [&](Seconds original) {
    if (original > last_original) return false;
    // Returning true skips only this occurrence; false would end the listing. Cancelled starts
    // have already been counted, so cancelling one does not add another at the end of a numbered
    // series.
    if (series.cancelled.contains(original)) return true;
    const Occurrence occurrence{&series, original};
    const auto [start, end] = occurrence_times(occurrence);
    // Touching the window is not enough: for 10:00 to 11:00, an occurrence ending at 10:00 or
    // starting at 11:00 is left out. The times tested are those after any change.
    if (start < to && end > from) found.push_back(occurrence);
    return true;
  });
  if (error) return *error;
  return found;
}

std::optional<CalendarError> CalendarStore::change_occurrence(const Occurrence& occurrence,
                                                              const nlohmann::json& body) {
  if (!body.is_object()) return CalendarError{400, "RequestBodyRead", "The body is not an event."};
  // The occurrence holds a const pointer, so the series is looked up again to be changed. The
  // occurrence must come from this store, as the result is used without a null check.
  auto& series = *find(occurrence.series->owner, occurrence.series->id);
  // The key is the original start even when the occurrence moves, so its id stays the same and
  // later changes add to the same entry.
  auto& change = series.exceptions[occurrence.original_start];
  const auto fields = writable_fields(body);
  for (const auto& [name, value] : fields.items()) {
    // One occurrence cannot carry a recurrence of its own, so that member is dropped.
    if (name != "recurrence") change.fields[name] = value;
  }
  for (const auto* name : {"start", "end"}) {
    if (!body.contains(name)) continue;
    auto time = read_time(body, name);
    if (auto* error = std::get_if<CalendarError>(&time)) return *error;
    (std::string_view(name) == "start" ? change.start : change.end) = std::get<ZonedTime>(time).utc;
  }
  return std::nullopt;
}

void CalendarStore::cancel_occurrence(const Occurrence& occurrence) {
  auto& series = *find(occurrence.series->owner, occurrence.series->id);
  // Any earlier change is dropped along with the occurrence, leaving its start only among the
  // cancelled ones.
  series.exceptions.erase(occurrence.original_start);
  series.cancelled.insert(occurrence.original_start);
}

nlohmann::json event_json(const CalendarEvent& event, const std::string& zone) {
  // The fields as they were set come first, so the members written after them take precedence over
  // any of the same name.
  auto json = event.fields;
  json["@odata.etag"] = "W/\"" + event.id + "\"";
  json["id"] = event.id;
  json["createdDateTime"] = event.created;
  json["lastModifiedDateTime"] = event.created;
  json["iCalUId"] = "ical-" + event.id;
  json["type"] = event.is_series() ? "seriesMaster" : "singleInstance";
  json["originalStartTimeZone"] = event.start_zone;
  json["originalEndTimeZone"] = event.end_zone;
  json["start"] = zoned(event.start, zone);
  json["end"] = zoned(event.end, zone);
  json["organizer"] = {{"emailAddress", {{"name", event.owner}, {"address", event.owner}}}};
  return json;
}

std::pair<Seconds, Seconds> occurrence_times(const Occurrence& occurrence) {
  const auto& series = *occurrence.series;
  Seconds start = occurrence.original_start;
  // The length comes from the series. A change of one end leaves the other where it was: moving
  // the start of a 09:00 to 10:00 occurrence to 09:30 makes it half an hour long.
  Seconds end = start + (series.end - series.start);
  if (const auto it = series.exceptions.find(start); it != series.exceptions.end()) {
    start = it->second.start.value_or(start);
    end = it->second.end.value_or(end);
  }
  return {start, end};
}

nlohmann::json occurrence_json(const Occurrence& occurrence, const std::string& zone) {
  const auto& series = *occurrence.series;
  auto json = event_json(series, zone);
  json["recurrence"] = nullptr;
  const auto change = series.exceptions.find(occurrence.original_start);
  if (change != series.exceptions.end()) {
    // Changed fields replace those of the series before the id, type and times are written, so a
    // change cannot overwrite these.
    for (const auto& [name, value] : change->second.fields.items()) json[name] = value;
  }
  const auto [start, end] = occurrence_times(occurrence);
  json["id"] = series.id + "!" + format_utc(occurrence.original_start);
  json["@odata.etag"] = "W/\"" + json["id"].get<std::string>() + "\"";
  // Any stored change, even one to the subject alone, makes the occurrence an exception.
  json["type"] = change == series.exceptions.end() ? "occurrence" : "exception";
  json["seriesMasterId"] = series.id;
  json["originalStart"] = format_utc(occurrence.original_start);
  json["start"] = zoned(start, zone);
  json["end"] = zoned(end, zone);
  return json;
}

}  // namespace halvora::fake
