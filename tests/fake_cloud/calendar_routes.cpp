/*
 * Answers the calendar requests of the fake Graph service for mailboxes and for groups, using one
 * set of handlers registered under two URL prefixes. A handler first resolves the owner, then
 * reads or changes that tenant's CalendarStore and turns the result into JSON. Helpers that return
 * nothing have already answered the call, so their callers just return. Extended properties live
 * in a store of their own, keyed by event id, and are joined to the event when it is shown.
 */
#include "calendar_store.hpp"
#include "extended_properties.hpp"
#include "fake_cloud.hpp"
#include "odata_query.hpp"
#include "outlook_owner.hpp"
#include "routes.hpp"

namespace halvora::fake {

namespace {

using OwnerOf = std::function<std::optional<std::string>(Call&)>;

void reply(Call& call, const CalendarError& error) {
  call.reply_error(error.status, error.code, error.message);
}

// The zone that start and end are given in: the Prefer header's, else UTC. Nothing (and the
// call answered) for a zone the service does not know.
std::optional<std::string> answer_zone(Call& call) {
  const auto zone = preferred_time_zone(call).value_or("UTC");
  if (!is_known_zone(zone)) {
    call.reply_error(400, "ErrorTimeZoneNotSupported",
                     "A valid TimeZone value must be specified. The following TimeZone value is "
                     "not supported: '" +
                         zone + "'.");
    return std::nullopt;
  }
  // The header is set before the event is looked up, so a later error answer carries it too.
  call.response().set_header("Preference-Applied", "outlook.timezone=\"" + zone + "\"");
  return zone;
}

// Whether the event passes every clause of a $filter on start/dateTime and end/dateTime; nothing
// for a filter of another form.
std::optional<bool> passes(const CalendarEvent& event, const std::vector<FilterClause>& clauses) {
  // The clauses are joined by "and": the first one that fails settles the answer, and an empty
  // list lets every event through.
  for (const auto& clause : clauses) {
    const auto bound = parse_date_time(clause.value);
    // The bound has to be a quoted date and time; a bare value makes the whole filter one of
    // another form.
    if (!bound || !clause.quoted) return std::nullopt;
    if (clause.property == "start/dateTime") {
      if (!compare(event.start, clause.op, *bound)) return false;
    } else if (clause.property == "end/dateTime") {
      if (!compare(event.end, clause.op, *bound)) return false;
    } else {
      return std::nullopt;
    }
  }
  return true;
}

void list_events(FakeCloud& cloud, Call& call, const std::string& owner) {
  const auto zone = answer_zone(call);
  if (!zone) return;
  std::vector<FilterClause> clauses;
  if (const auto filter = call.query("$filter"); !filter.empty()) {
    auto parsed = parse_filter(filter);
    if (!parsed) {
      call.reply_error(400, "BadRequest", "Invalid filter clause: " + filter);
      return;
    }
    clauses = std::move(*parsed);
  }
  std::vector<nlohmann::json> items;
  for (const auto* event : call.tenant().state<CalendarStore>().events(owner)) {
    const auto kept = passes(*event, clauses);
    if (!kept) {
      call.reply_error(400, "BadRequest", "Invalid filter clause: " + call.query("$filter"));
      return;
    }
    if (!*kept) continue;
    // The new list slot is filled in place. A refusal ends the whole request, so the partly built
    // list is dropped and no page is sent.
    if (const auto refused = show_item(call, event_json(*event, *zone), items.emplace_back())) {
      return refuse(call, *refused);
    }
  }
  call.reply_json(200, cloud.page_of(call, items, 10));
}

// Stored events are tried first, then ids of the form series!start, which name occurrences
// computed from a series. An occurrence has no entry of its own in the store, so its JSON is built
// here and only $select is applied to it.
void get_event(Call& call, const std::string& owner, const std::string& id) {
  const auto zone = answer_zone(call);
  if (!zone) return;
  auto& store = call.tenant().state<CalendarStore>();
  if (const auto* event = store.find(owner, id)) {
    nlohmann::json shown;
    if (const auto refused = show_item(call, event_json(*event, *zone), shown)) {
      return refuse(call, *refused);
    }
    call.reply_json(200, shown);
  } else if (const auto occurrence = store.find_occurrence(owner, id)) {
    call.reply_json(200,
                    select_members(occurrence_json(*occurrence, *zone), call.query("$select")));
  } else {
    call.reply_error(404, "ErrorItemNotFound", "The specified object was not found in the store.");
  }
}

void list_instances(FakeCloud& cloud, Call& call, const std::string& owner, const std::string& id) {
  const auto zone = answer_zone(call);
  if (!zone) return;
  // This looks among stored events only, so the id of an occurrence gets the 404 answer.
  const auto* series = call.tenant().state<CalendarStore>().find(owner, id);
  if (series == nullptr) {
    call.reply_error(404, "ErrorItemNotFound", "The specified object was not found in the store.");
    return;
  }
  const auto from = parse_date_time(call.query("startDateTime"));
  const auto to = parse_date_time(call.query("endDateTime"));
  if (!from || !to) {
    call.reply_error(400, "ErrorInvalidParameter",
                     "This request requires a time window specified by the query string "
                     "parameters StartDateTime and EndDateTime.");
    return;
  }
  std::vector<nlohmann::json> items;
  // A single event has no instances, and the answer is then an empty page with status 200 rather
  // than an error.
  if (series->is_series()) {
    auto found = call.tenant().state<CalendarStore>().instances(*series, *from, *to);
    if (const auto* error = std::get_if<CalendarError>(&found)) {
      reply(call, *error);
      return;
    }
    for (const auto& occurrence : std::get<std::vector<Occurrence>>(found)) {
      items.push_back(select_members(occurrence_json(occurrence, *zone), call.query("$select")));
    }
  }
  call.reply_json(200, cloud.page_of(call, items, 10));
}

// The prefix must contain exactly one capture group, the owner: the handlers read the event id as
// parameter 2. They run after this function has returned, so they hold owner_of by copy, while
// cloud is held by reference and has to outlive its routes.
void add_calendar_routes_for(FakeCloud& cloud, const std::string& prefix, const OwnerOf& owner_of) {
  auto& graph = cloud.graph();
  graph.route("GET", prefix + R"(/events)", [&cloud, owner_of](Call& call) {
    if (const auto owner = owner_of(call)) list_events(cloud, call, *owner);
  });
  graph.route("POST", prefix + R"(/events)", [&cloud, owner_of](Call& call) {
    const auto owner = owner_of(call);
    if (!owner) return;
    const auto body = call.json_body();
    ExtendedProperties extended;
    // Extended properties are checked before the event is created, so a refused one leaves no
    // event behind. They are stored only afterwards, because their key is the id that create gives
    // out.
    if (const auto refused = read_extended_properties(body, extended)) {
      return refuse(call, *refused);
    }
    auto created = call.tenant().state<CalendarStore>().create(call.tenant(), *owner, body,
                                                               utc_now(cloud.clock()));
    if (const auto* error = std::get_if<CalendarError>(&created)) {
      reply(call, *error);
      return;
    }
    const auto* event = std::get<CalendarEvent*>(created);
    call.tenant().state<ExtendedPropertyStore>().items[event->id] = std::move(extended);
    // The answer uses the zone the event was sent with, not the one in the Prefer header.
    call.reply_json(201, event_json(*event, event->start_zone));
  });
  graph.route("GET", prefix + R"(/events/([^/]+))", [owner_of](Call& call) {
    if (const auto owner = owner_of(call)) get_event(call, *owner, call.param(2));
  });
  graph.route("GET", prefix + R"(/events/([^/]+)/instances)", [&cloud, owner_of](Call& call) {
    if (const auto owner = owner_of(call)) list_instances(cloud, call, *owner, call.param(2));
  });
  graph.route("PATCH", prefix + R"(/events/([^/]+))", [owner_of](Call& call) {
    const auto owner = owner_of(call);
    if (!owner) return;
    auto& store = call.tenant().state<CalendarStore>();
    // Only an id with an occurrence's start in it resolves here. The id of a single event or of a
    // whole series gets the 404 answer, and so does an occurrence that was cancelled earlier.
    const auto occurrence = store.find_occurrence(*owner, call.param(2));
    if (!occurrence) {
      call.reply_error(404, "ErrorItemNotFound", "The fake cloud changes occurrences only.");
      return;
    }
    if (const auto error = store.change_occurrence(*occurrence, call.json_body())) {
      reply(call, *error);
      return;
    }
    // The occurrence points at the stored series, so this JSON already includes the change just
    // made.
    call.reply_json(200, occurrence_json(*occurrence, occurrence->series->start_zone));
  });
  graph.route("DELETE", prefix + R"(/events/([^/]+))", [owner_of](Call& call) {
    const auto owner = owner_of(call);
    if (!owner) return;
    auto& store = call.tenant().state<CalendarStore>();
    const auto occurrence = store.find_occurrence(*owner, call.param(2));
    if (!occurrence) {
      call.reply_error(404, "ErrorItemNotFound", "The fake cloud deletes occurrences only.");
      return;
    }
    // The series stays and only this start is marked cancelled, so deleting the same id again
    // answers 404.
    store.cancel_occurrence(*occurrence);
    call.response().status = 204;
  });
}

}  // namespace

void add_calendar_routes(FakeCloud& cloud) {
  // The two registrations differ only in prefix and in how the owner is resolved; both take the
  // owner from parameter 1.
  add_calendar_routes_for(cloud, R"(/v1\.0/)" + std::string(k_mailbox_owner),
                          [](Call& call) { return mailbox_owner(call, 1); });
  // Group calendars answer signed-in users only.
  add_calendar_routes_for(cloud, R"(/v1\.0/(groups/[^/]+))",
                          [](Call& call) { return group_owner(call, 1); });
}

}  // namespace halvora::fake
