// The item stages of a mailbox (calendar, contacts, categories, inbox rules, To Do) against the
// fake cloud, compared with the source afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "calendar_store.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"
#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using fake::Fault;
using nlohmann::json;
using workloads::mail::FolderMap;
using workloads::mail::MailboxContext;

constexpr const char* k_source_owner = "users/src-user";
constexpr const char* k_dest_owner = "users/dst-user";
constexpr const char* k_pacific = "Pacific Standard Time";

json zoned(const std::string& wall, const std::string& zone) {
  return {{"dateTime", wall}, {"timeZone", zone}};
}

// An occurrence as a user sees it in the series' own zone: subject, start, end.
using Seen = std::tuple<std::string, std::string, std::string>;

// The occurrences of a series in the first seven months of 2024.
std::vector<fake::Occurrence> occurrences_of(const fake::CalendarStore& store,
                                             const fake::CalendarEvent& series) {
  auto found = store.instances(series, *fake::parse_date_time("2024-01-01T00:00:00"),
                               *fake::parse_date_time("2024-08-01T00:00:00"));
  return std::get<std::vector<fake::Occurrence>>(std::move(found));
}

std::vector<Seen> seen_in(const fake::CalendarStore& store, const fake::CalendarEvent& series) {
  std::vector<Seen> seen;
  for (const auto& occurrence : occurrences_of(store, series)) {
    const auto shown = fake::occurrence_json(occurrence, k_pacific);
    seen.emplace_back(shown["subject"], shown["start"]["dateTime"], shown["end"]["dateTime"]);
  }
  return seen;
}

class MailboxItemsTest : public WorkloadTest {
 protected:
  void SetUp() override {
    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    auto& calendar = tenant.state<fake::CalendarStore>();
    calendar.create(tenant, k_source_owner,
                    {{"subject", "Budget review"},
                     {"start", zoned("2024-02-01T10:00:00", "W. Europe Standard Time")},
                     {"end", zoned("2024-02-01T11:00:00", "W. Europe Standard Time")},
                     {"attendees", json::array({{{"emailAddress", {{"address", "bob@source.example"}}}}})},
                     {"location", {{"displayName", "Room 1"}}}},
                    "2023-11-01T00:00:00Z");
    // Weekly on Mondays at 09:00 Pacific time, across the change to daylight saving on 10 March.
    auto created = calendar.create(
        tenant, k_source_owner,
        {{"subject", "Standup"},
         {"start", zoned("2024-01-08T09:00:00", k_pacific)},
         {"end", zoned("2024-01-08T09:30:00", k_pacific)},
         {"recurrence",
          {{"pattern", {{"type", "weekly"}, {"interval", 1}, {"daysOfWeek", {"monday"}}}},
           {"range", {{"type", "endDate"}, {"startDate", "2024-01-08"}, {"endDate", "2024-06-24"},
                      {"recurrenceTimeZone", k_pacific}}}}}},
        "2023-11-01T00:00:00Z");
    const auto series_id = std::get<fake::CalendarEvent*>(created)->id;
    const auto moved = calendar.find_occurrence(k_source_owner, series_id + "!2024-04-15T16:00:00Z");
    ASSERT_TRUE(moved.has_value());
    ASSERT_FALSE(calendar.change_occurrence(
        *moved, {{"subject", "Standup (moved)"},
                 {"start", zoned("2024-04-15T11:00:00", k_pacific)},
                 {"end", zoned("2024-04-15T11:30:00", k_pacific)}}));
    calendar.cancel_occurrence(
        *calendar.find_occurrence(k_source_owner, series_id + "!2024-05-06T16:00:00Z"));

    auto& contacts = tenant.collection(std::string(k_source_owner) + "/contacts");
    for (int i = 1; i <= 11; ++i) {
      contacts.add({{"displayName", "Contact " + std::to_string(i)},
                    {"emailAddresses", {{{"address", "c" + std::to_string(i) + "@x.example"}}}}});
    }
    contacts.add({{"givenName", "Nameless"}});

    // The fake gives every mailbox the default categories; the source has one of its own too.
    tenant.collection(std::string(k_source_owner) + "/outlook/masterCategories")
        .add({{"displayName", "Project X"}, {"color", "preset9"}});

    auto& rules = tenant.collection(std::string(k_source_owner) + "/messageRules");
    rules.add({{"displayName", "To projects"},
               {"sequence", 1},
               {"isEnabled", true},
               {"conditions", {{"subjectContains", {"project"}}}},
               {"actions", {{"moveToFolder", "src-folder/projects"}, {"stopProcessingRules", true}}}});
    rules.add({{"displayName", "Copy receipts"},
               {"sequence", 2},
               {"isEnabled", true},
               {"conditions", {{"subjectContains", {"receipt"}}}},
               {"actions", {{"copyToFolder", "src-folder/not-copied"}}}});

    auto& lists = tenant.collection(std::string(k_source_owner) + "/todo/lists");
    lists.add({{"id", "src-list/1"}, {"displayName", "Groceries"}});
    auto& tasks = tenant.collection(std::string(k_source_owner) + "/todo/lists/src-list/1/tasks");
    for (int i = 1; i <= 12; ++i) {
      tasks.add({{"title", "Buy item " + std::to_string(i)}, {"importance", "high"}});
    }
    folders.add("src-folder/projects", "dst-folder/projects");
  }

  // The loans of one mapping, as the mailbox workload hands them to its stages; a new report for
  // each call.
  engine::WorkloadCall workload_call() {
    report_id = reports.add_report({"mailboxes", label, "", "", options, ""});
    return {http,        events,      the_mapping, label,   *source, *dest,
            options,     permits,     reports,     report_id, delta_store,
            engine::AccountKind::business, engine::AccountKind::business,
            no_token,    no_token,    settings,    clock,   sleeper};
  }
  std::vector<engine::MigrationLogEntry> logs() const { return entries(report_id); }
  // The entries of one status, as "type|name".
  std::vector<std::string> with_status(std::string_view status) const {
    std::vector<std::string> found;
    for (const auto& entry : logs()) {
      if (entry.status == status) found.push_back(entry.item_type + "|" + entry.item_name);
    }
    return found;
  }

  MailboxContext mailbox(engine::WorkloadCall& call) {
    return {call, {http, sleeper}, graph::graph_v1(settings) + "/users/src-user",
            graph::graph_v1(settings) + "/users/dst-user", folders};
  }
  // The item stages that `options` selects (all of them by default).
  void run_all_stages() {
    auto call = workload_call();
    workloads::mail::migrate_item_stages(mailbox(call));
  }

  std::vector<json> dest_items(const std::string& collection) {
    auto guard = cloud.lock();
    return cloud.destination().collection(std::string(k_dest_owner) + "/" + collection).items();
  }
  std::vector<std::string> dest_names(const std::string& collection, const char* property) {
    std::vector<std::string> names;
    for (const auto& item : dest_items(collection)) names.push_back(item.value(property, ""));
    return names;
  }

  FolderMap folders;
  engine::MigrationConfig options = config();
  engine::MappedUser the_mapping = mapping("src-user", "dst-user");
  std::string label = engine::mapping_label(the_mapping);
  std::string report_id;
  engine::DeltaStore delta_store{dir.path() / "delta_tokens.json", {}};
  base::PermitPool permits{2};
  std::unique_ptr<auth::SharedCredential> source = source_credential();
  std::unique_ptr<auth::SharedCredential> dest = destination_credential();
  std::optional<base::Secret> no_token;
};

TEST_F(MailboxItemsTest, EveryStageCopiesItsItemsAsTheSourceHasThem) {
  run_all_stages();

  EXPECT_EQ(with_status("Failed"), std::vector<std::string>{});
  EXPECT_EQ(with_status("Warning"), std::vector<std::string>{});
  EXPECT_EQ(with_status("Manual Action Required"), std::vector<std::string>{"Rule|Copy receipts"});

  {
    auto guard = cloud.lock();
    auto& source_calendar = cloud.source().state<fake::CalendarStore>();
    auto& dest_calendar = cloud.destination().state<fake::CalendarStore>();
    const auto copies = dest_calendar.events(k_dest_owner);
    ASSERT_EQ(copies.size(), 2u);
    const auto& single = *copies[0];
    EXPECT_EQ(single.fields.value("subject", ""), "Budget review");
    EXPECT_EQ(single.start_zone, "W. Europe Standard Time");
    EXPECT_EQ(fake::event_json(single, single.start_zone)["start"]["dateTime"],
              "2024-02-01T10:00:00.0000000");
    EXPECT_FALSE(single.fields.contains("attendees")) << "a copy must not invite anyone";
    EXPECT_EQ(single.fields["location"]["displayName"], "Room 1");

    const auto& series = *copies[1];
    EXPECT_EQ(series.start_zone, k_pacific);
    // In UTC the series moves an hour at the change to daylight saving, so a copy made in UTC
    // would show every summer occurrence at 10:00.
    const auto utc_start = [&](const fake::Occurrence& occurrence) {
      return fake::occurrence_json(occurrence, "UTC")["start"]["dateTime"].get<std::string>();
    };
    const auto& source_series = *source_calendar.events(k_source_owner)[1];
    const auto source_occurrences = occurrences_of(source_calendar, source_series);
    ASSERT_EQ(utc_start(source_occurrences.front()), "2024-01-08T17:00:00.0000000");
    ASSERT_EQ(utc_start(source_occurrences.back()), "2024-06-24T16:00:00.0000000");
    const auto source_seen = seen_in(source_calendar, source_series);
    EXPECT_EQ(seen_in(dest_calendar, series), source_seen);
    EXPECT_TRUE(std::ranges::count(source_seen, Seen{"Standup (moved)",
                                                     "2024-04-15T11:00:00.0000000",
                                                     "2024-04-15T11:30:00.0000000"}) == 1);
  }

  auto contacts = dest_names("contacts", "displayName");
  EXPECT_EQ(contacts.size(), 12u);
  EXPECT_EQ(contacts.front(), "Contact 1");
  EXPECT_EQ(std::ranges::count(with_status("Migrated"), std::string("Contact|Contact")), 1)
      << "a contact without a name is logged by its kind";

  EXPECT_EQ(dest_names("outlook/masterCategories", "displayName"),
            (std::vector<std::string>{"Red category", "Orange category", "Yellow category",
                                      "Green category", "Blue category", "Purple category",
                                      "Project X"}));
  EXPECT_EQ(dest_items("outlook/masterCategories").back()["color"], "preset9");
  EXPECT_EQ(std::ranges::count_if(logs(), [](const auto& entry) {
              return entry.item_type == "Category" && entry.status == "Skipped";
            }),
            6);

  const auto rules = dest_items("messageRules");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]["displayName"], "To projects");
  EXPECT_EQ(rules[0]["actions"]["moveToFolder"], "dst-folder/projects");
  EXPECT_EQ(rules[0]["conditions"]["subjectContains"][0], "project");

  // The destination's own default list stays; every source list, the source's default "Tasks"
  // included, comes beside it.
  EXPECT_EQ(dest_names("todo/lists", "displayName"),
            (std::vector<std::string>{"Tasks", "Groceries", "Tasks"}));
  const auto groceries = dest_items("todo/lists")[1]["id"].get<std::string>();
  const auto tasks = dest_items("todo/lists/" + groceries + "/tasks");
  ASSERT_EQ(tasks.size(), 12u);
  EXPECT_EQ(tasks[11]["title"], "Buy item 12");
  EXPECT_EQ(tasks[11]["importance"], "high");

  // Calendar, contacts, categories, rules, task lists, tasks: in the order the stages run.
  std::vector<double> values;
  for (const auto& event : progress_events()) values.push_back(event["progress"].get<double>());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  EXPECT_EQ(values, (std::vector<double>{70, 85, 90, 99, 95, 98, 95}));
}

TEST_F(MailboxItemsTest, ASecondRunFindsTheCategoriesItMade) {
  run_all_stages();
  const auto categories = dest_items("outlook/masterCategories").size();
  run_all_stages();
  EXPECT_EQ(dest_items("outlook/masterCategories").size(), categories);
  EXPECT_EQ(std::ranges::count_if(logs(), [](const auto& entry) {
              return entry.item_type == "Category" && entry.status == "Skipped";
            }),
            7);
  EXPECT_EQ(with_status("Failed"), std::vector<std::string>{});
}

TEST_F(MailboxItemsTest, AListingThatFailsIsOneFailedItemAndTheNextStagesRun) {
  struct Case {
    const char* path;
    const char* entry;
  };
  const Case cases[] = {
      {"/v1.0/users/src-user/events", "Calendar|Calendar events"},
      {"/v1.0/users/src-user/contacts", "Contact|Contacts"},
      {"/v1.0/users/src-user/outlook/masterCategories", "Category|Categories"},
      {"/v1.0/users/src-user/mailFolders/inbox/messageRules", "Rule|Inbox rules"},
      {"/v1.0/users/src-user/todo/lists", "Task List|Task lists"},
      {"/v1.0/users/src-user/todo/lists/src-list%2F1/tasks", "Task List|Groceries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    cloud.faults().add(Fault::status(403)
                           .body(R"({"error":{"code":"ErrorAccessDenied","message":"no"}})")
                           .on("graph", "GET", c.path));
    run_all_stages();
    EXPECT_EQ(with_status("Failed"), std::vector<std::string>{c.entry});
    for (const auto& entry : logs()) {
      if (entry.status == "Failed") {
        EXPECT_EQ(entry.error_message.value_or(""),
                  R"(Listing failed: API Error 403 Forbidden: {"error":{"code":"ErrorAccessDenied","message":"no"}})");
      }
    }
    // The stage after the refused one still ran.
    EXPECT_FALSE(with_status("Migrated").empty());
  }
}

TEST_F(MailboxItemsTest, ItemsToMigrateSelectsTheStages) {
  struct Case {
    std::vector<std::string> items;
    std::vector<std::string> listed;  // the source collections read, in order
  };
  const Case cases[] = {
      {{}, {"events", "contacts", "outlook/masterCategories", "mailFolders/inbox/messageRules",
            "todo/lists"}},
      {{"Mails", "Notes"}, {}},
      {{"Rules & Permissions"}, {"outlook/masterCategories", "mailFolders/inbox/messageRules"}},
      {{"Tasks", "Calendars"}, {"events", "todo/lists"}},
      {{"calendars", "Contacts "}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.items));
    cloud.log().clear();
    options.items_to_migrate = c.items;
    run_all_stages();
    std::vector<std::string> listed;
    for (const auto& request : cloud.log().matching(
             "graph", "GET",
             "/v1\\.0/users/src-user/(events|contacts|outlook/masterCategories|"
             "mailFolders/inbox/messageRules|todo/lists)")) {
      const auto collection = request.path.substr(std::string("/v1.0/users/src-user/").size());
      if (listed.empty() || listed.back() != collection) listed.push_back(collection);
    }
    EXPECT_EQ(listed, c.listed);
  }
}

TEST_F(MailboxItemsTest, EventsAreReadInTheZoneTheyWereMadeIn) {
  run_all_stages();
  const auto reads = cloud.log().matching("graph", "GET", "/v1\\.0/users/src-user/events/[^/]+");
  ASSERT_EQ(reads.size(), 3u);  // the two events and the changed occurrence
  EXPECT_EQ(reads[0].header("Prefer").value_or(""),
            "outlook.timezone=\"W. Europe Standard Time\"");
  EXPECT_EQ(reads[1].header("Prefer").value_or(""), "outlook.timezone=\"Pacific Standard Time\"");
}

}  // namespace
}  // namespace halvora::testing
