// The item stages of the "mailboxes" workload (calendar, contacts, categories, inbox rules, To
// Do) run through start_migration against the fake cloud, compared with the source afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "calendar_store.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/net/url.hpp"
#include "mail_store.hpp"
#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using fake::Fault;
using nlohmann::json;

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

// Events and contacts are copied several at once, so their entries come in the order the copies
// end: each run of them is put in order, so lists compare whatever that order was.
std::vector<std::string> copies_in_order(std::vector<std::string> lines) {
  for (auto it = lines.begin(); it != lines.end();) {
    const auto type = it->substr(0, it->find('|') + 1);
    const auto end = std::find_if(
        it, lines.end(), [&type](const std::string& line) { return !line.starts_with(type); });
    if (type == "Calendar|" || type == "Contact|") std::sort(it, end);
    it = end;
  }
  return lines;
}

class MailboxItemsTest : public WorkloadTest {
 protected:
  void SetUp() override {
    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    auto& calendar = tenant.state<fake::CalendarStore>();
    calendar.create(
        tenant, k_source_owner,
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
           {"range",
            {{"type", "endDate"},
             {"startDate", "2024-01-08"},
             {"endDate", "2024-06-24"},
             {"recurrenceTimeZone", k_pacific}}}}}},
        "2023-11-01T00:00:00Z");
    const auto series_id = std::get<fake::CalendarEvent*>(created)->id;
    const auto moved =
        calendar.find_occurrence(k_source_owner, series_id + "!2024-04-15T16:00:00Z");
    ASSERT_TRUE(moved.has_value());
    ASSERT_FALSE(
        calendar.change_occurrence(*moved, {{"subject", "Standup (moved)"},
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

    // One rule moves mail to a folder that is copied, one copies it to a folder that is not.
    auto& mail = tenant.state<fake::MailStore>();
    const auto projects =
        mail.add_folder("src-user", *mail.resolve_folder("src-user", "inbox"), "Projects");
    options.folder_exclusions = "Junk Email";
    auto& rules = tenant.collection(std::string(k_source_owner) + "/messageRules");
    rules.add({{"displayName", "To projects"},
               {"sequence", 1},
               {"isEnabled", true},
               {"conditions", {{"subjectContains", {"project"}}}},
               {"actions", {{"moveToFolder", projects}, {"stopProcessingRules", true}}}});
    rules.add({{"displayName", "Copy receipts"},
               {"sequence", 2},
               {"isEnabled", true},
               {"conditions", {{"subjectContains", {"receipt"}}}},
               {"actions", {{"copyToFolder", *mail.resolve_folder("src-user", "junkemail")}}}});

    auto& lists = tenant.collection(std::string(k_source_owner) + "/todo/lists");
    lists.add({{"id", "src-list/1"}, {"displayName", "Groceries"}});
    auto& tasks = tenant.collection(std::string(k_source_owner) + "/todo/lists/src-list/1/tasks");
    for (int i = 1; i <= 11; ++i) {
      tasks.add({{"title", "Buy item " + std::to_string(i)}, {"importance", "high"}});
    }
    // A task made from a message keeps its link to it; one that an earlier migration brought into
    // the source keeps no link to that migration's source.
    tasks.add({{"title", "Buy item 12"},
               {"importance", "high"},
               {"linkedResources",
                {{{"applicationName", "Outlook"},
                  {"displayName", "Shopping list"},
                  {"externalId", "message-1"}},
                 {{"applicationName", "Halvora"},
                  {"displayName", "Copied from the source tenant"},
                  {"externalId", "elsewhere-1"}}}}});
  }

  // One run of the mailbox; its report's entries are then the ones looked at.
  void run_mailbox() {
    const auto ran = run("mailboxes", options, {the_mapping});
    ASSERT_EQ(ran.report_ids.size(), 1u);
    report_id = ran.report_ids[0];
  }
  std::vector<engine::MigrationLogEntry> logs() const { return entries(report_id); }
  std::vector<std::string> with_status(std::string_view status) const {
    return WorkloadTest::with_status(report_id, status);
  }
  // The id of the destination's copy of a folder, by its path under the root folder.
  std::string dest_folder(const std::vector<std::string>& path) {
    auto guard = cloud.lock();
    auto& mail = cloud.destination().state<fake::MailStore>();
    std::string parent = *mail.resolve_folder("dst-user", "msgfolderroot");
    for (const auto& name : path) {
      std::string found;
      for (const auto* child : mail.children("dst-user", parent)) {
        if (child->display_name == name) found = child->id;
      }
      if (found.empty()) return {};
      parent = found;
    }
    return parent;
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

  // Everything the item stages put into the destination mailbox: events with the occurrences of
  // series as a user sees them, contacts, categories, rules, task lists and their tasks.
  json destination_items() {
    auto guard = cloud.lock();
    const auto& calendar = cloud.destination().state<fake::CalendarStore>();
    json copies = json::array();
    for (const auto* event : calendar.events(k_dest_owner)) {
      copies.push_back({fake::event_json(*event, event->start_zone),
                        event->is_series() ? json(seen_in(calendar, *event)) : json()});
    }
    json lists = json::array();
    for (const auto& list : dest_items("todo/lists")) {
      lists.push_back({list, dest_items("todo/lists/" + list["id"].get<std::string>() + "/tasks")});
    }
    return {{"events", copies},
            {"contacts", dest_items("contacts")},
            {"categories", dest_items("outlook/masterCategories")},
            {"rules", dest_items("messageRules")},
            {"lists", lists}};
  }
  // "{item_type}|{item_name}|{status}" of the entries of the item stages, in order.
  std::vector<std::string> stage_entries() const {
    static const std::set<std::string> stage_types = {"Calendar", "Contact",   "Category",
                                                      "Rule",     "Task List", "Task"};
    std::vector<std::string> out;
    for (const auto& entry : logs()) {
      if (stage_types.contains(entry.item_type)) {
        out.push_back(entry.item_type + "|" + entry.item_name + "|" + entry.status);
      }
    }
    return copies_in_order(std::move(out));
  }

  engine::MigrationConfig options = config();
  engine::MappedUser the_mapping = mapping("src-user", "dst-user");
  std::string report_id;
};

TEST_F(MailboxItemsTest, EveryStageCopiesItsItemsAsTheSourceHasThem) {
  run_mailbox();

  EXPECT_EQ(with_status("Failed"), std::vector<std::string>{});
  EXPECT_EQ(with_status("Warning"), std::vector<std::string>{});
  EXPECT_EQ(with_status("Manual Action Required"), std::vector<std::string>{"Rule|Copy receipts"});
  EXPECT_EQ(with_status("Skipped").front(), "Folder|Junk Email");

  {
    auto guard = cloud.lock();
    auto& source_calendar = cloud.source().state<fake::CalendarStore>();
    auto& dest_calendar = cloud.destination().state<fake::CalendarStore>();
    // The events are copied at once, so their copies are found by subject.
    auto copies = dest_calendar.events(k_dest_owner);
    std::ranges::sort(copies, {}, [](const fake::CalendarEvent* copy) {
      return base::string_member_or(copy->fields, "subject");
    });
    ASSERT_EQ(copies.size(), 2u);
    const auto& single = *copies[0];
    EXPECT_EQ(base::string_member_or(single.fields, "subject"), "Budget review");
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
    EXPECT_TRUE(
        std::ranges::count(source_seen, Seen{"Standup (moved)", "2024-04-15T11:00:00.0000000",
                                             "2024-04-15T11:30:00.0000000"}) == 1);
  }

  auto contacts = dest_names("contacts", "displayName");
  EXPECT_EQ(contacts.size(), 12u);
  EXPECT_NE(std::ranges::find(contacts, "Contact 1"), contacts.end());
  EXPECT_EQ(std::ranges::count(with_status("Migrated"), std::string("Contact|Contact")), 1)
      << "a contact without a name is logged by its kind";

  EXPECT_EQ(dest_names("outlook/masterCategories", "displayName"),
            (std::vector<std::string>{"Red category", "Orange category", "Yellow category",
                                      "Green category", "Blue category", "Purple category",
                                      "Project X"}));
  EXPECT_EQ(dest_items("outlook/masterCategories").back()["color"], "preset9");
  EXPECT_EQ(std::ranges::count_if(logs(),
                                  [](const auto& entry) {
                                    return entry.item_type == "Category" &&
                                           entry.status == "Skipped";
                                  }),
            6);

  const auto rules = dest_items("messageRules");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]["displayName"], "To projects");
  const auto copied_projects = dest_folder({"Talmaris-Migrate", "Inbox", "Projects"});
  ASSERT_FALSE(copied_projects.empty());
  EXPECT_EQ(rules[0]["actions"]["moveToFolder"], copied_projects);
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
  std::vector<std::string> links;
  for (const auto& link : tasks[11]["linkedResources"]) {
    links.push_back(link["applicationName"].get<std::string>() + " " +
                    link["externalId"].get<std::string>());
  }
  std::string source_task;
  {
    auto guard = cloud.lock();
    source_task = cloud.source()
                      .collection(std::string(k_source_owner) + "/todo/lists/src-list/1/tasks")
                      .items()[11]["id"];
  }
  EXPECT_EQ(links, (std::vector<std::string>{"Outlook message-1", "Halvora " + source_task}));

  // After the folders: calendar, contacts, categories, rules, task lists, tasks, in the order
  // the stages run.
  std::vector<double> values;
  for (const auto& event : progress_events()) {
    const double value = event["progress"];
    if (value >= 70 && (values.empty() || values.back() != value)) values.push_back(value);
  }
  EXPECT_EQ(values, (std::vector<double>{70, 85, 90, 99, 95, 98, 95}));
}

TEST_F(MailboxItemsTest, ASecondRunAddsNothingTwiceAndALaterOneOnlyWhatIsNew) {
  run_mailbox();
  const auto categories = dest_items("outlook/masterCategories").size();
  const auto after_first = destination_items();

  run_mailbox();
  EXPECT_EQ(dest_items("outlook/masterCategories").size(), categories);
  EXPECT_EQ(std::ranges::count_if(logs(),
                                  [](const auto& entry) {
                                    return entry.item_type == "Category" &&
                                           entry.status == "Skipped";
                                  }),
            7);
  EXPECT_EQ(with_status("Failed"), std::vector<std::string>{});
  EXPECT_EQ(destination_items(), after_first);
  std::vector<std::string> expected = {"Calendar|Budget review|Skipped",
                                       "Calendar|Standup|Skipped"};
  for (int i = 1; i <= 11; ++i)
    expected.push_back("Contact|Contact " + std::to_string(i) + "|Skipped");
  expected.push_back("Contact|Contact|Skipped");
  // The source's own category comes first: its defaults appear when the mailbox is first read.
  for (const auto* name : {"Project X", "Red category", "Orange category", "Yellow category",
                           "Green category", "Blue category", "Purple category"}) {
    expected.push_back(std::string("Category|") + name + "|Skipped");
  }
  // The rule that names a folder without a copy is still not made, and says so.
  expected.push_back("Rule|To projects|Skipped");
  expected.push_back("Rule|Copy receipts|Manual Action Required");
  for (int i = 1; i <= 12; ++i)
    expected.push_back("Task|Buy item " + std::to_string(i) + "|Skipped");
  EXPECT_EQ(stage_entries(), copies_in_order(expected));

  // What the source gains afterwards is copied by the next run, and only that: a second rule
  // and a second list of a name the destination has once already are made beside them.
  {
    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    tenant.state<fake::CalendarStore>().create(tenant, k_source_owner,
                                               {{"subject", "Retro"},
                                                {"start", zoned("2024-03-01T15:00:00", k_pacific)},
                                                {"end", zoned("2024-03-01T16:00:00", k_pacific)}},
                                               "2024-02-01T00:00:00Z");
    tenant.collection(std::string(k_source_owner) + "/contacts")
        .add({{"displayName", "Contact 12"}});
    tenant.collection(std::string(k_source_owner) + "/messageRules")
        .add({{"displayName", "To projects"},
              {"sequence", 3},
              {"conditions", {{"senderContains", {"boss"}}}},
              {"actions", {{"markImportance", "high"}}}});
    tenant.collection(std::string(k_source_owner) + "/todo/lists/src-list/1/tasks")
        .add({{"title", "Buy item 13"}});
    tenant.collection(std::string(k_source_owner) + "/todo/lists")
        .add({{"id", "src-list/2"}, {"displayName", "Groceries"}});
    tenant.collection(std::string(k_source_owner) + "/todo/lists/src-list/2/tasks")
        .add({{"title", "Buy more"}});
  }
  run_mailbox();
  EXPECT_EQ(with_status("Failed"), std::vector<std::string>{});
  std::vector<std::string> migrated;
  for (const auto& entry : stage_entries()) {
    if (!entry.ends_with("|Skipped") && !entry.ends_with("|Manual Action Required")) {
      migrated.push_back(entry);
    }
  }
  EXPECT_EQ(migrated,
            (std::vector<std::string>{"Calendar|Retro|Migrated", "Contact|Contact 12|Migrated",
                                      "Rule|To projects|Migrated", "Task|Buy item 13|Migrated",
                                      "Task|Buy more|Migrated"}));
  const auto after_third = destination_items();
  EXPECT_EQ(after_third["events"].size(), 3u);
  EXPECT_EQ(after_third["contacts"].size(), 13u);
  EXPECT_EQ(dest_names("messageRules", "displayName"),
            (std::vector<std::string>{"To projects", "To projects"}));
  EXPECT_EQ(dest_names("todo/lists", "displayName"),
            (std::vector<std::string>{"Tasks", "Groceries", "Tasks", "Groceries"}));
  EXPECT_EQ(after_third["lists"][1][1].size(), 13u);
  EXPECT_EQ(after_third["lists"][3][1].size(), 1u);
}

TEST_F(MailboxItemsTest, AListingThatFailsIsOneFailedItemAndTheNextStagesRun) {
  struct Case {
    const char* path;
    const char* entry;
    const char* copied_later;  // an item of a stage that runs after the refused listing
    const char* what;          // how its message names what could not be listed
  };
  const Case cases[] = {
      {"/v1.0/users/src-user/events", "Calendar|Calendar events", "Contact|Contact 1",
       "the calendar's events"},
      {"/v1.0/users/src-user/contacts", "Contact|Contacts", "Rule|To projects", "the contacts"},
      {"/v1.0/users/src-user/outlook/masterCategories", "Category|Categories", "Rule|To projects",
       "the categories"},
      {"/v1.0/users/src-user/mailFolders/inbox/messageRules", "Rule|Inbox rules", "Task|Buy item 1",
       "the inbox rules"},
      {"/v1.0/users/src-user/todo/lists", "Task List|Task lists", "Rule|To projects",
       "the task lists"},
      {"/v1.0/users/src-user/todo/lists/src-list%2F1/tasks", "Task List|Groceries",
       "Rule|To projects", "the list's tasks"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A mailbox of its own, so that nothing of it is there from an earlier case.
    the_mapping = mapping("src-user", "dst-" + std::to_string(++index));
    cloud.faults().add(Fault::status(403)
                           .body(R"({"error":{"code":"ErrorAccessDenied","message":"no"}})")
                           .on("graph", "GET", c.path));
    run_mailbox();
    EXPECT_EQ(with_status("Failed"), std::vector<std::string>{c.entry});
    for (const auto& entry : logs()) {
      if (entry.status == "Failed") {
        EXPECT_EQ(
            entry.error_message.value_or(""),
            "Could not list " + std::string(c.what) +
                R"( at the source: API Error 403 Forbidden: {"error":{"code":"ErrorAccessDenied","message":"no"}})");
      }
    }
    EXPECT_EQ(std::ranges::count(with_status("Migrated"), std::string(c.copied_later)), 1);
  }
}

TEST_F(MailboxItemsTest, WhatTheDestinationHoldsMustBeListedBeforeAnythingIsCopied) {
  struct Case {
    const char* path;   // the destination's listing that is refused
    const char* entry;  // the one "Failed" entry
    const char* what;   // how its message names what could not be listed
    const char* kind;   // the item type of which nothing is created
  };
  const Case cases[] = {
      {"events", "Calendar|Calendar events", "the calendar's events", "Calendar"},
      {"contacts", "Contact|Contacts", "the contacts", "Contact"},
      {"mailFolders/inbox/messageRules", "Rule|Inbox rules", "the inbox rules", "Rule"},
      {"todo/lists", "Task List|Task lists", "the task lists", "Task"},
  };
  const std::string refusal =
      R"(API Error 403 Forbidden: {"error":{"code":"ErrorAccessDenied","message":"no"}})";
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto dest_user = "dst-" + std::to_string(++index);
    the_mapping = mapping("src-user", dest_user);
    cloud.faults().clear();
    cloud.faults().add(Fault::status(403)
                           .body(R"({"error":{"code":"ErrorAccessDenied","message":"no"}})")
                           .on("graph", "GET", "/v1.0/users/" + dest_user + "/" + c.path));
    run_mailbox();
    EXPECT_EQ(with_status("Failed"), std::vector<std::string>{c.entry});
    for (const auto& entry : logs()) {
      if (entry.status == "Failed") {
        EXPECT_EQ(entry.error_message.value_or(""),
                  "Could not list " + std::string(c.what) + " at the destination: " + refusal);
      }
      EXPECT_FALSE(entry.item_type == c.kind && entry.status == "Migrated") << entry.item_name;
    }
  }

  // The tasks of a list that an earlier run made are listed before any is copied into it.
  cloud.faults().clear();
  the_mapping = mapping("src-user", "dst-tasks");
  run_mailbox();
  cloud.faults().add(Fault::status(403)
                         .body(R"({"error":{"code":"ErrorAccessDenied","message":"no"}})")
                         .on("graph", "GET", "/v1.0/users/dst-tasks/todo/lists/[^/]+/tasks")
                         .times(-1));
  run_mailbox();
  EXPECT_EQ(with_status("Failed"),
            (std::vector<std::string>{"Task List|Groceries", "Task List|Tasks"}));
  EXPECT_EQ(
      std::ranges::count_if(logs(), [](const auto& entry) { return entry.item_type == "Task"; }),
      0);
}

TEST_F(MailboxItemsTest, ItemsToMigrateSelectsTheStages) {
  struct Case {
    std::vector<std::string> items;
    std::vector<std::string> listed;  // the source collections read, in order
  };
  const Case cases[] = {
      {{},
       {"events", "contacts", "outlook/masterCategories", "mailFolders/inbox/messageRules",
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
    run_mailbox();
    std::vector<std::string> listed;
    for (const auto& request :
         cloud.log().matching("graph", "GET",
                              "/v1\\.0/users/src-user/(events|contacts|outlook/masterCategories|"
                              "mailFolders/inbox/messageRules|todo/lists)")) {
      const auto collection = request.path.substr(std::string("/v1.0/users/src-user/").size());
      if (listed.empty() || listed.back() != collection) listed.push_back(collection);
    }
    EXPECT_EQ(listed, c.listed);
  }
}

TEST_F(MailboxItemsTest, EventsAreReadInTheZoneTheyWereMadeIn) {
  run_mailbox();
  const auto reads = cloud.log().matching("graph", "GET", "/v1\\.0/users/src-user/events/[^/]+");
  ASSERT_EQ(reads.size(), 3u);  // the two events and the changed occurrence
  // The events are read at once, so each read is found by its event's id.
  std::map<std::string, std::string> zone_of_read;
  for (const auto& read : reads) {
    zone_of_read[read.path] = read.header("Prefer").value_or("");
  }
  std::map<std::string, std::string> read_as;
  {
    auto guard = cloud.lock();
    for (const auto* event : cloud.source().state<fake::CalendarStore>().events(k_source_owner)) {
      read_as[base::string_member_or(event->fields, "subject")] =
          zone_of_read["/v1.0/users/src-user/events/" + net::encode_path_segment(event->id)];
    }
  }
  EXPECT_EQ(read_as, (std::map<std::string, std::string>{
                         {"Budget review", "outlook.timezone=\"W. Europe Standard Time\""},
                         {"Standup", "outlook.timezone=\"Pacific Standard Time\""}}));
}

}  // namespace
}  // namespace halvora::testing
