// Group conversations and the group calendar against the fake cloud, with delegated and
// application-only sign-ins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "calendar_store.hpp"
#include "group_store.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/group_mail/group_mailbox.hpp"
#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using fake::Fault;
using nlohmann::json;

// Seeds one source group with conversations and calendar events, runs the group_mailboxes workload
// against the fake cloud, and compares what the destination group then holds with the entries of
// the report. SetUp lays down the data; a test then changes options, sign-ins, mapping or faults
// and calls migrate(), which records the report id that with_status() and lines(report_id) read,
// so checks on the report come after it. Stores are seeded and changed under cloud.lock(), in
// scopes that end before a run starts. The fake cloud keeps its state within a test, so a later
// run meets what an earlier one copied.
constexpr const char* k_eastern = "Eastern Standard Time";
// The calendar store is keyed by this owner path, while the group store takes the bare id
// "group/src". The slash inside the id is deliberate test data: in request paths it has to appear
// as group%2Fsrc.
constexpr const char* k_source_group = "groups/group/src";

// The id is built from the creation time alone, so two posts need different times to get different
// ids.
json post(const std::string& created, const std::string& sender, const std::string& type,
          const std::string& content) {
  return {{"id", "post-" + created},
          {"createdDateTime", created},
          {"sender", {{"emailAddress", {{"address", sender}}}}},
          {"body", {{"contentType", type}, {"content", content}}}};
}

// A wall-clock time with a zone name and no offset, so the UTC instant depends on the date: 14:00
// is 19:00 UTC on 6 February but 18:00 UTC on 12 March, after the change to daylight time.
json zoned(const std::string& wall) { return {{"dateTime", wall}, {"timeZone", k_eastern}}; }

// Holds one group mapping and the settings for its runs. GoogleTest builds a new fixture for each
// test, so changes a test makes to options or group_mapping don't reach the next one.
class GroupMailboxTest : public WorkloadTest {
 protected:
  void SetUp() override {
    // Both stages run by default; the tests with bulk data narrow this to one stage so that the
    // other adds no entries.
    options.content_to_migrate = {"Migrate Group Conversations", "Migrate Group Calendar"};
    // This cut-off leaves out the "Old news" conversation of June 2023 and the party of 15
    // December 2023 seeded below.
    options.date_from = "2024-01-01";
    // Device code sign-ins act for a user, which this workload needs on both sides; the test of
    // refused sign-ins replaces one side at a time.
    source_auth = device_code_auth(fake::k_source_tenant, "source-app");
    dest_auth = device_code_auth(fake::k_destination_tenant, "destination-app");

    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    // The apostrophe in the address must be doubled inside the lookup filter, and the slash in the
    // id must be encoded in paths. A plain address and id would let both mistakes pass.
    tenant.collection("groups").add(
        {{"id", "group/src"}, {"mail", "o'brien-team@source.example"}, {"displayName", "Team"}});
    cloud.destination().collection("groups").add(
        {{"id", "group/dst"}, {"mail", "team@dest.example"}, {"displayName", "Team"}});

    auto& store = tenant.state<fake::GroupStore>();
    // The reference points into the group's vector of threads, so the posts are filled in before
    // the next add_thread, which may reallocate it. The oldest post is plain text with a line
    // break and angle brackets in both body and sender, to exercise the conversion to HTML.
    auto& kick_off = store.add_thread(tenant, "group/src", "Kick-off",
                                      *fake::parse_date_time("2024-02-01T12:00:00"));
    // Stored newest first: the copy must ask for them oldest first.
    kick_off.posts = {
        post("2024-02-01T12:00:00Z", "carol@source.example", "html", "<p>Third</p>"),
        post("2024-02-01T10:00:00Z", "bob@source.example", "html", "<p>Second</p>"),
        post("2024-01-31T09:00:00Z", "<script>@source.example", "text", "Line one\r\nLine <two>")};
    // A conversation inside the date window but without posts: it yields neither a copy nor a
    // report entry.
    store.add_thread(tenant, "group/src", "Nothing posted",
                     *fake::parse_date_time("2024-02-02T00:00:00"));
    store.add_thread(tenant, "group/src", "Old news", *fake::parse_date_time("2023-06-01T00:00:00"))
        .posts = {post("2023-06-01T00:00:00Z", "bob@source.example", "html", "old")};

    auto& calendar = tenant.state<fake::CalendarStore>();
    // A series on 13 Tuesdays, 6 February to 30 April, that crosses the change to daylight time.
    // Keeping its wall-clock time therefore depends on the copy keeping the zone and not just a
    // UTC start.
    auto created = calendar.create(
        tenant, k_source_group,
        {{"subject", "Weekly sync"},
         {"start", zoned("2024-02-06T14:00:00")},
         {"end", zoned("2024-02-06T15:00:00")},
         {"recurrence",
          {{"pattern", {{"type", "weekly"}, {"interval", 1}, {"daysOfWeek", {"tuesday"}}}},
           {"range",
            {{"type", "endDate"}, {"startDate", "2024-02-06"}, {"endDate", "2024-04-30"}}}}}},
        "2023-12-01T00:00:00Z");
    // An occurrence is addressed by the id of its series, an exclamation mark and its original
    // start in UTC. std::get throws if create gave back something other than an event, and a fatal
    // assertion here keeps the test body from running.
    const auto series = std::get<fake::CalendarEvent*>(created)->id;
    // 14:00 Eastern daylight time on 12 March is 18:00 UTC.
    ASSERT_FALSE(calendar.change_occurrence(
        *calendar.find_occurrence(k_source_group, series + "!2024-03-12T18:00:00Z"),
        {{"subject", "Weekly sync (with guests)"}}));
    // A single event inside the window, the counterpart to the series: together they are the two
    // events a full run copies.
    calendar.create(tenant, k_source_group,
                    {{"subject", "Offsite"},
                     {"start", zoned("2024-03-20T09:00:00")},
                     {"end", zoned("2024-03-20T17:00:00")}},
                    "2023-12-01T00:00:00Z");
    // Ends before date_from, so it gets no copy and no entry, not even a skipped one.
    calendar.create(tenant, k_source_group,
                    {{"subject", "Last year's party"},
                     {"start", zoned("2023-12-15T18:00:00")},
                     {"end", zoned("2023-12-15T23:00:00")}},
                    "2023-12-01T00:00:00Z");
  }

  // One run of the mapping; its report's entries.
  std::vector<engine::MigrationLogEntry> migrate() {
    const auto ran = run("group_mailboxes", options, {group_mapping});
    // A run without a report clears the id instead of leaving the one of the run before, so later
    // checks can't pass on old entries.
    report_id = ran.report_ids.empty() ? std::string() : ran.report_ids[0];
    return entries(report_id);
  }
  // Fixes the report to that of the latest run. The declaration hides the two-argument function of
  // the base class, hence the qualified call.
  std::vector<std::string> with_status(std::string_view status) const {
    return WorkloadTest::with_status(report_id, status);
  }

  // Returns a copy, so a test can go on reading it after the lock is released, even across a
  // further run.
  std::vector<fake::GroupThread> dest_threads() {
    auto guard = cloud.lock();
    return cloud.destination().state<fake::GroupStore>().threads["group/dst"];
  }
  // Returns pointers into the store, not copies, and the lock ends with this call. Use them before
  // anything changes the destination calendar again.
  std::vector<const fake::CalendarEvent*> dest_events() {
    auto guard = cloud.lock();
    return cloud.destination().state<fake::CalendarStore>().events("groups/group/dst");
  }
  // What the destination group holds: its conversations with their posts, and its events with
  // the occurrences that differ from their series.
  json destination() {
    // Held over both parts so that conversations and events come from one moment. dest_threads()
    // and dest_events() lock again on the same thread, which relies on the lock being re-entrant.
    auto guard = cloud.lock();
    json threads = json::array();
    // Each thread becomes a two-element array of topic and posts, so ["threads"][0][1] is the list
    // of posts of the first thread.
    for (const auto& thread : dest_threads()) threads.push_back({thread.topic, thread.posts});
    json calendar = json::array();
    for (const auto* event : dest_events()) {
      json exceptions = json::object();
      // Keyed by the occurrence's start in UTC, so a change that landed on the wrong date would
      // show as a different key.
      for (const auto& [start, change] : event->exceptions) {
        exceptions[fake::format_utc(start)] = change.fields;
      }
      json cancelled = json::array();
      for (const auto start : event->cancelled) cancelled.push_back(fake::format_utc(start));
      // Rendering in the event's own start zone makes the snapshot sensitive to a changed zone as
      // well as to a changed time.
      calendar.push_back({fake::event_json(*event, event->start_zone), exceptions, cancelled});
    }
    return {{"threads", threads}, {"events", calendar}};
  }

  engine::MigrationConfig options = config();
  // Just the two mail addresses are filled in, so the workload has to find both groups by address.
  engine::MappedUser group_mapping{"", "o'brien-team@source.example", "", "team@dest.example"};
  // Set by migrate() and empty until the first run.
  std::string report_id;
};

TEST_F(GroupMailboxTest, ADelegatedSignInCopiesConversationsAndCalendar) {
  const auto logs = migrate();

  // Events are copied several at once: their entries come in the order they end.
  EXPECT_THAT(with_status("Migrated"),
              ::testing::UnorderedElementsAre("Group Conversation|Kick-off",
                                              "Group Calendar Event|Weekly sync",
                                              "Group Calendar Event|Offsite"));
  // Five of the seeded items could have been mentioned besides an extra one by mistake; three
  // entries prove that the empty conversation, the old one and last year's party leave no trace in
  // the report.
  EXPECT_EQ(logs.size(), 3u);

  const auto threads = dest_threads();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].topic, "Kick-off");
  ASSERT_EQ(threads[0].posts.size(), 3u);
  // The oldest post was stored last and as plain text; here it comes first and as HTML.
  EXPECT_EQ(threads[0].posts[0]["body"]["contentType"], "html");
  // The sender is escaped as well as the text, and the CR LF pair turns into one <br>: "Line
  // one\r\nLine <two>" gives "Line one<br>Line &lt;two&gt;".
  EXPECT_EQ(threads[0].posts[0]["body"]["content"],
            "<p><strong>[Migrated from &lt;script&gt;@source.example at "
            "2024-01-31T09:00:00Z]</strong></p>Line one<br>Line &lt;two&gt;");
  // A body that is HTML already follows the added line unchanged; escaping it too would show its
  // tags as text.
  EXPECT_EQ(threads[0].posts[1]["body"]["content"],
            "<p><strong>[Migrated from bob@source.example at "
            "2024-02-01T10:00:00Z]</strong></p><p>Second</p>");

  auto copies = dest_events();
  ASSERT_EQ(copies.size(), 2u);
  const auto subject = [](const fake::CalendarEvent* event) {
    return fake::event_json(*event, k_eastern)["subject"].get<std::string>();
  };
  // Parallel copies land in no fixed order, so they are sorted by subject, descending: "Weekly
  // sync" becomes index 0 and "Offsite" index 1.
  std::ranges::sort(copies, std::greater<>(), subject);
  EXPECT_EQ(subject(copies[0]), "Weekly sync");
  EXPECT_EQ(copies[0]->start_zone, k_eastern);
  // The changed occurrence of 12 March has to arrive as an exception within the copied series. As
  // an event of its own it would break the count of two above.
  ASSERT_EQ(copies[0]->exceptions.size(), 1u);
  EXPECT_EQ(copies[0]->exceptions.begin()->second.fields["subject"], "Weekly sync (with guests)");
  // The wall-clock start is unchanged at 09:00; the fake cloud writes times with seven decimals.
  EXPECT_EQ(fake::event_json(*copies[1], k_eastern)["start"]["dateTime"],
            "2024-03-20T09:00:00.0000000");

  EXPECT_EQ(events.events_named("migration-complete").size(), 1u);
  // Collected in the order sent, since the comparison below checks the sequence as well as the
  // values.
  std::vector<std::pair<double, std::string>> progress;
  for (const auto& event : events.events_named("migration-progress")) {
    const auto payload = event.json();
    EXPECT_EQ(payload["user"], "o'brien-team@source.example");
    progress.emplace_back(payload["progress"], payload["status"]);
  }
  // Each number tells what was done before the item starts: event 1/2 is still at 50, and event
  // 2/2 is at 70 with one of two finished. Of the two conversations counted, the one without posts
  // sends no progress of its own.
  EXPECT_EQ(progress,
            (std::vector<std::pair<double, std::string>>{{10, "Fetching conversations..."},
                                                         {10, "Migrating conversations 1/2"},
                                                         {50, "Fetching calendar events..."},
                                                         {50, "Migrating events 1/2"},
                                                         {70, "Migrating events 2/2"}}));
}

TEST_F(GroupMailboxTest, ASecondRunAddsNothingTwiceAndALaterOneOnlyWhatIsNew) {
  migrate();
  // A deep copy as JSON, so the comparison after the next run also catches altered posts or
  // occurrences, not just changed counts.
  const auto after_first = destination();

  migrate();
  EXPECT_EQ(destination(), after_first);
  // Report lines have the form kind|name|status|message. A line without a message therefore ends
  // in a bare "|", as the "Migrated|" lines further down do.
  const std::string skipped = "|Skipped|Already copied by an earlier run";
  EXPECT_THAT(lines(report_id),
              ::testing::UnorderedElementsAre("Group Conversation|Kick-off" + skipped,
                                              "Group Calendar Event|Weekly sync" + skipped,
                                              "Group Calendar Event|Offsite" + skipped));

  // A reply to a copied conversation, a new conversation and a new event at the source: the next
  // run adds the reply to the copy of its conversation, and makes the others.
  {
    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    auto& store = tenant.state<fake::GroupStore>();
    auto& threads = store.threads["group/src"];
    // The iterator is used before add_thread below, which may reallocate the vector it points
    // into.
    const auto kick_off = std::ranges::find(threads, "Kick-off", &fake::GroupThread::topic);
    ASSERT_NE(kick_off, threads.end());
    // Appended at the end of a list stored newest first, so the position in the store doesn't give
    // the right order. The reply must still end up last in the copy because of its time.
    kick_off->posts.push_back(
        post("2024-02-02T08:00:00Z", "dave@source.example", "html", "<p>Fourth</p>"));
    store
        .add_thread(tenant, "group/src", "Follow-up", *fake::parse_date_time("2024-02-03T00:00:00"))
        .posts = {post("2024-02-03T00:00:00Z", "bob@source.example", "html", "<p>Next</p>")};
    tenant.state<fake::CalendarStore>().create(tenant, k_source_group,
                                               {{"subject", "Planning"},
                                                {"start", zoned("2024-04-02T09:00:00")},
                                                {"end", zoned("2024-04-02T10:00:00")}},
                                               "2024-02-01T00:00:00Z");
  }
  migrate();
  // Conversations are copied several at once: their entries come in the order they end.
  EXPECT_THAT(
      lines(report_id),
      ::testing::UnorderedElementsAre(
          "Group Conversation|Kick-off|Migrated|1 post written since an earlier run copied "
          "the conversation added to it",
          "Group Conversation|Follow-up|Migrated|", "Group Calendar Event|Weekly sync" + skipped,
          "Group Calendar Event|Offsite" + skipped, "Group Calendar Event|Planning|Migrated|"));
  // The copy of "Kick-off" dates from the first run and so stays at index 0; a second copy of it
  // would raise the count to three.
  const auto threads = dest_threads();
  ASSERT_EQ(threads.size(), 2u);
  ASSERT_EQ(threads[0].posts.size(), 4u);
  // The three posts copied earlier must be untouched, with the new one after them. The parentheses
  // matter: braces would build a vector of two iterators instead of the range between them.
  EXPECT_EQ(json(std::vector(threads[0].posts.begin(), threads[0].posts.end() - 1)),
            after_first["threads"][0][1]);
  EXPECT_EQ(threads[0].posts[3]["body"]["content"],
            "<p><strong>[Migrated from dave@source.example at "
            "2024-02-02T08:00:00Z]</strong></p><p>Fourth</p>");
  EXPECT_EQ(threads[1].topic, "Follow-up");
  // Weekly sync, Offsite and the new Planning event.
  EXPECT_EQ(dest_events().size(), 3u);
}

TEST_F(GroupMailboxTest, AParallelCopyUnderA429StormCopiesEachPostOnce) {
  options.content_to_migrate = {"Migrate Group Conversations"};
  // The thread number becomes the hour of its posts, so 24 is the upper limit: a higher count
  // would produce hours past 23.
  constexpr int k_threads = 24;
  // Thread and index become hour and minute, which gives each bulk post its own time and id:
  // bulk_post(5, 1) is written at 2024-03-01T05:01:00Z.
  const auto bulk_post = [](int thread, int index) {
    char created[32];
    std::snprintf(created, sizeof created, "2024-03-01T%02d:%02d:00Z", thread, index);
    return post(created, "bob@source.example", "html",
                "<p>Bulk " + std::to_string(thread) + "." + std::to_string(index) + "</p>");
  };
  {
    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    for (int i = 0; i < k_threads; ++i) {
      tenant.state<fake::GroupStore>()
          .add_thread(tenant, "group/src", "Bulk " + std::to_string(i),
                      *fake::parse_date_time("2024-03-01T00:00:00"))
          .posts = {bulk_post(i, 1), bulk_post(i, 0)};
    }
  }
  // The bulk conversations of a group, each as its topic and the source content of its posts in
  // order: a copy's content follows the line naming the sender.
  const auto conversations = [this](fake::Tenant& tenant, const std::string& group) {
    auto guard = cloud.lock();
    // Keyed by topic because parallel copies create conversations in no fixed order, while the
    // order of posts within one still counts.
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& thread : tenant.state<fake::GroupStore>().threads[group]) {
      if (!thread.topic.starts_with("Bulk ")) continue;
      // Two conversations with the same topic would add to the same list, so a conversation
      // created twice shows up as surplus posts.
      auto& posts = out[thread.topic];
      for (const auto& post : thread.posts) {
        const std::string content = post["body"]["content"];
        const auto named = content.find("</strong></p>");
        // 13 is the length of "</strong></p>", so what remains is the content after the added
        // line. Source posts lack that line and are kept whole.
        posts.push_back(named == std::string::npos ? content : content.substr(named + 13));
      }
      // The source lists are reversed to oldest first, the order a copy must have, so both maps
      // can be compared directly.
      if (&tenant == &cloud.source()) std::ranges::reverse(posts);  // stored newest first
    }
    return out;
  };
  // Leaves out "Kick-off", which has an entry in these runs too but gains no post in the second.
  const auto bulk_entries = [this] {
    std::vector<std::string> out;
    for (const auto& line : lines(report_id)) {
      if (line.starts_with("Group Conversation|Bulk ")) out.push_back(line);
    }
    return out;
  };

  // Whichever copies in flight meet them, the first creates are refused; none meets more
  // refusals than it retries.
  cloud.faults().add(Fault::status(429)
                         .retry_after("1")
                         .on("graph", "POST", R"(/v1\.0/groups/group%2Fdst/conversations)")
                         .times(5));
  migrate();
  EXPECT_EQ(with_status("Failed"), std::vector<std::string>());
  // One entry per conversation: a create repeated after a 429 must not be reported again.
  EXPECT_EQ(bulk_entries().size(), static_cast<std::size_t>(k_threads));
  EXPECT_EQ(conversations(cloud.destination(), "group/dst"),
            conversations(cloud.source(), "group/src"));

  // A post more in every conversation reaches its copy as a reply, once, after the earlier ones,
  // also with a single permit, which no run may hold while its copies wait for one.
  {
    auto guard = cloud.lock();
    for (auto& thread : cloud.source().state<fake::GroupStore>().threads["group/src"]) {
      if (thread.topic.starts_with("Bulk ")) {
        // Goes to the front, where the newest post belongs in the source. The number after "Bulk "
        // gives the hour: "Bulk 17" gets a post at 17:02.
        thread.posts.insert(thread.posts.begin(), bulk_post(std::stoi(thread.topic.substr(5)), 2));
      }
    }
  }
  // With one permit the copies run one after another; a run that kept the permit for itself while
  // they wait would hang here.
  options.concurrent_threads = "1";
  // This time the refusals hit the replies, because the conversations exist already and no create
  // is expected.
  cloud.faults().add(Fault::status(429)
                         .retry_after("1")
                         .on("graph", "POST", R"(/v1\.0/groups/group%2Fdst/threads/[^/]+/reply)")
                         .times(5));
  migrate();
  EXPECT_EQ(with_status("Failed"), std::vector<std::string>());
  const auto entries = bulk_entries();
  EXPECT_EQ(entries.size(), static_cast<std::size_t>(k_threads));
  // The exact count of one post would also expose a run that sent the earlier two again.
  for (const auto& entry : entries) {
    EXPECT_TRUE(entry.ends_with(
        "|Migrated|1 post written since an earlier run copied the conversation added to it"))
        << entry;
  }
  EXPECT_EQ(conversations(cloud.destination(), "group/dst"),
            conversations(cloud.source(), "group/src"));
}

TEST_F(GroupMailboxTest, AParallelCopyUnderA429StormCreatesEachEventOnce) {
  options.content_to_migrate = {"Migrate Group Calendar"};
  // The index plus one becomes the day in May, so the count must stay at 31 or below for the dates
  // to be real.
  constexpr int k_events = 24;
  {
    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    for (int i = 0; i < k_events; ++i) {
      char day[32];
      std::snprintf(day, sizeof day, "2024-05-%02d", i + 1);
      tenant.state<fake::CalendarStore>().create(tenant, k_source_group,
                                                 {{"subject", "Bulk " + std::to_string(i)},
                                                  {"start", zoned(std::string(day) + "T09:00:00")},
                                                  {"end", zoned(std::string(day) + "T10:00:00")}},
                                                 "2024-01-01T00:00:00Z");
    }
  }
  // The subjects of a group's events, each as often as the group holds it.
  const auto subjects = [this](fake::Tenant& tenant, const std::string& group) {
    auto guard = cloud.lock();
    // A multiset keeps duplicates, so an event created twice makes the comparison fail; a plain
    // set would hide it.
    std::multiset<std::string> out;
    for (const auto* event : tenant.state<fake::CalendarStore>().events(group)) {
      out.insert(fake::event_json(*event, k_eastern)["subject"].get<std::string>());
    }
    return out;
  };

  // Whichever copies in flight meet them, the first creates are refused; none meets more
  // refusals than it retries.
  cloud.faults().add(Fault::status(429)
                         .retry_after("1")
                         .on("graph", "POST", R"(/v1\.0/groups/group%2Fdst/events)")
                         .times(5));
  migrate();
  EXPECT_EQ(with_status("Failed"), std::vector<std::string>());
  // The 24 bulk events plus Weekly sync and Offsite.
  EXPECT_EQ(with_status("Migrated").size(), static_cast<std::size_t>(k_events + 2));
  auto expected = subjects(cloud.source(), k_source_group);
  expected.erase("Last year's party");  // before the date window
  EXPECT_EQ(subjects(cloud.destination(), "groups/group/dst"), expected);

  std::vector<double> progress;
  for (const auto& event : events.events_named("migration-progress")) {
    const auto payload = event.json();
    // Drops the message about fetching, so that one value per copied event remains.
    if (std::string(payload["status"]).starts_with("Migrating events ")) {
      progress.push_back(payload["progress"]);
    }
  }
  EXPECT_EQ(progress.size(), static_cast<std::size_t>(k_events + 2));
  // Equal neighbours pass too; what fails is a value lower than the one before, as could happen if
  // parallel copies reported out of turn.
  EXPECT_TRUE(std::ranges::is_sorted(progress)) << "the progress only climbs";
}

TEST_F(GroupMailboxTest, AnApplicationSignInThatIsRefusedAsksForADelegatedOne) {
  // manual lists the expected items in order, conversations before calendar, under the address of
  // the side whose sign-in was refused.
  struct Case {
    const char* name;
    bool application_source;
    bool application_dest;
    std::vector<std::string> manual;
  };
  const Case cases[] = {
      {"source",
       true,
       false,
       {"Group Conversations|o'brien-team@source.example",
        "Group Calendar|o'brien-team@source.example"}},
      {"destination",
       false,
       true,
       {"Group Conversations|team@dest.example", "Group Calendar|team@dest.example"}},
  };
  // The cases share one destination. That works because a refused run writes nothing, so the
  // emptiness checks hold in the second case too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source_auth = c.application_source ? source_auth_json()
                                       : device_code_auth(fake::k_source_tenant, "source-app");
    dest_auth = c.application_dest
                    ? destination_auth_json()
                    : device_code_auth(fake::k_destination_tenant, "destination-app");
    const auto logs = migrate();
    EXPECT_EQ(with_status("Manual Action Required"), c.manual);
    EXPECT_EQ(logs.size(), 2u) << "one item per stage, not one per conversation or event";
    for (const auto& entry : logs) {
      // A missing message counts as an empty one, in which the search finds nothing, so it fails
      // the check instead of throwing.
      EXPECT_NE(entry.error_message.value_or("").find("signed-in user"), std::string::npos);
    }
    EXPECT_TRUE(dest_threads().empty());
    EXPECT_TRUE(dest_events().empty());
  }
}

TEST_F(GroupMailboxTest, AGroupThatCannotBeFoundIsOneFailedItem) {
  // arrange makes one thing go wrong, either by changing the mapping or by adding a fault, just
  // before the run.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"no source group", [this] { group_mapping.source_email = "nobody@source.example"; },
       "No group with the mail address nobody@source.example was found in the source tenant"},
      {"no destination group", [this] { group_mapping.dest_email = "nobody@dest.example"; },
       "No group with the mail address nobody@dest.example was found in the destination tenant"},
      {"lookup refused",
       [this] {
         cloud.faults().add(Fault::status(500).body("down").on("graph", "GET", "/v1.0/groups"));
       },
       "Could not list the groups of this mail address at the source: API Error 500 Internal "
       "Server Error: down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto saved = group_mapping;
    c.arrange();
    const auto logs = migrate();
    // Restored before the assertions, since a fatal one leaves the test at once, and so that the
    // third case looks up the real addresses.
    group_mapping = saved;
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].status, "Failed");
    EXPECT_EQ(logs[0].error_message.value_or(""), c.error);
    EXPECT_TRUE(dest_threads().empty());
  }
  // The address goes into the filter as a string literal with its quote doubled.
  const auto lookups = cloud.log().matching("graph", "GET", "/v1\\.0/groups");
  ASSERT_FALSE(lookups.empty());
  EXPECT_NE(lookups.back().query.find("o''brien-team"), std::string::npos) << lookups.back().query;
}

TEST_F(GroupMailboxTest, AListingThatFailsIsOneFailedItem) {
  struct Case {
    std::string path;
    std::string entry;
  };
  std::string kick_off;  // threads are copied several at once: this one's posts fail
  {
    auto guard = cloud.lock();
    const auto& threads = cloud.source().state<fake::GroupStore>().threads["group/src"];
    // The id is copied while the lock is held; it is needed to aim a fault at the posts of this
    // one conversation.
    kick_off = std::ranges::find(threads, "Kick-off", &fake::GroupThread::topic)->id;
  }
  const Case cases[] = {
      {"/v1.0/groups/group%2Fsrc/threads", "Group Conversation|Group conversations"},
      {"/v1.0/groups/group%2Fsrc/threads/" + net::encode_path_segment(kick_off) + "/posts",
       "Group Conversation|Kick-off"},
      {"/v1.0/groups/group%2Fsrc/events", "Group Calendar Event|Group calendar events"},
      // What the destination holds already: without it nothing is copied, so nothing twice.
      {"/v1.0/groups/group%2Fdst/threads", "Group Conversation|Group conversations"},
      {"/v1.0/groups/group%2Fdst/events", "Group Calendar Event|Group calendar events"},
  };
  // Cases build on each other: what one run copied is still at the destination in the next, and
  // shows there as skipped or migrated entries, which the check on failures ignores.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each fault has to be used up by its own run, because the next case expects no failure but
    // its own.
    cloud.faults().add(Fault::status(500).body("down").on("graph", "GET", c.path));
    migrate();
    EXPECT_EQ(with_status("Failed"), std::vector<std::string>{c.entry});
  }
}

}  // namespace
}  // namespace halvora::testing
