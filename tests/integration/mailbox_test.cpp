// The "mailboxes" workload against the fake cloud: the destination mailbox is compared with the
// source after a first run, a second run and delta runs, and under faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>

#include "cloud_fixture.hpp"
#include "halvora/base/atomic_file.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/run.hpp"
#include "halvora/registry/workload_table.hpp"
#include "halvora/workloads/kit/already_there.hpp"
#include "mail_store.hpp"
#include "recording_event_sink.hpp"
#include "temp_dir.hpp"

namespace halvora::testing {
namespace {

using fake::Blob;
using fake::Fault;
using fake::MailAttachment;
using fake::MailStore;
using nlohmann::json;

constexpr const char* k_source_user = "source-user";

// A mailbox's content as its owner sees it: folders by name, messages by what they show, and
// attachments by name, kind, inline state and content.
json describe_attachment(const MailAttachment& attachment) {
  // Ids are left out on purpose, since a copy has ids of its own. What stays is what must be equal
  // on both sides: name, kind, inline state, content id and content type.
  json described = {{"name", attachment.name},
                    {"kind", attachment.odata_type()},
                    {"isInline", attachment.is_inline},
                    {"contentId", attachment.content_id},
                    {"contentType", attachment.content_type}};
  // The digest stands for the bytes, so two decks of 3,700,000 bytes compare as short strings. An
  // attachment without content, such as an attached item, gets no "content" key at all.
  if (attachment.content) described["content"] = attachment.content->digest();
  // Only the subject and body of an attached item are compared. Its id or received time may differ
  // in the copy without making the two views unequal.
  if (attachment.kind == MailAttachment::Kind::item) {
    described["item"] = {{"subject", attachment.item.value("subject", json())},
                         {"body", attachment.item.value("body", json())}};
  }
  return described;
}

// Turns a message into JSON that is equal for a message and its faithful copy. Only the properties
// named here take part, so a new property that the copy must keep has to be added to the list
// before the tests notice its loss.
json describe_message(const fake::MailMessage& message) {
  json described = json::object();
  for (const auto* name :
       {"subject", "body", "from", "toRecipients", "isRead", "isDraft", "receivedDateTime",
        "sentDateTime", "importance", "categories", "flag"}) {
    // A property that a message lacks is left out rather than written as null, so a copy that
    // gained or lost one of these properties differs from its source.
    if (message.properties.contains(name)) described[name] = message.properties[name];
  }
  described["hasAttachments"] = message.has_attachments();
  auto attachments = json::array();
  for (const auto& attachment : message.attachments) {
    attachments.push_back(describe_attachment(attachment));
  }
  // The order of attachments is no part of the comparison, so they are sorted by their JSON text.
  // The json type keeps object keys in order, which makes that text the same for equal
  // attachments.
  std::sort(attachments.begin(), attachments.end(),
            [](const json& a, const json& b) { return a.dump() < b.dump(); });
  described["attachments"] = attachments;
  return described;
}

// Which messages a view shows; all when it is empty.
using MessageTest = std::function<bool(const fake::MailMessage&)>;

// Describes a folder and, by recursion, everything below it. The filter on messages goes down to
// every level, but the names left out count only for the direct children, because the recursive
// call passes an empty set. The caller holds the cloud's lock while the store is read.
json describe_folder(MailStore& store, const std::string& user, const std::string& folder_id,
                     const std::set<std::string>& left_out = {}, const MessageTest& shown = {}) {
  auto messages = json::array();
  for (const auto* message : store.messages_in(folder_id)) {
    // An empty std::function tests as false and calling it would throw, so it is checked first.
    // The filter hides messages but never folders: a folder whose messages are all filtered out
    // still appears, with an empty list.
    if (!shown || shown(*message)) messages.push_back(describe_message(*message));
  }
  // Messages are copied by several threads, so their order at the destination is not fixed. They
  // stay in an array, not a set, so a message copied twice makes the views differ.
  std::sort(messages.begin(), messages.end(),
            [](const json& a, const json& b) { return a.dump() < b.dump(); });
  auto children = json::object();
  for (const auto* child : store.children(user, folder_id)) {
    if (left_out.contains(child->display_name)) continue;
    // Folders are keyed by name, as the ids differ between the tenants. Siblings in the test data
    // therefore need different names, or the later would replace the earlier in the view.
    children[child->display_name] = describe_folder(store, user, child->id, {}, shown);
  }
  return {{"messages", messages}, {"folders", children}};
}

// Builds a plain message that a test varies through `extra`. The sent time is the received time
// cut to its hour: "2023-03-01T08:30:00Z" keeps its first 14 characters, "2023-03-01T08:", and
// becomes "2023-03-01T08:00:00Z".
json message_properties(const std::string& subject, const std::string& received, bool is_read,
                        json extra = json::object()) {
  json properties = {
      {"subject", subject},
      {"body", {{"contentType", "html"}, {"content", "<p>" + subject + "</p>"}}},
      {"from", {{"emailAddress", {{"name", "Ann"}, {"address", "ann@source.example"}}}}},
      {"toRecipients", json::array({{{"emailAddress", {{"address", "bob@source.example"}}}}})},
      {"isRead", is_read},
      {"isDraft", false},
      {"receivedDateTime", received},
      {"sentDateTime", received.substr(0, 14) + "00:00Z"},
      {"importance", "normal"},
      {"categories", json::array()},
      {"flag", {{"flagStatus", "notFlagged"}}}};
  // A merge patch goes into nested objects and replaces arrays and plain values, so {"categories":
  // ["Red"]} takes the place of the empty list. A null in `extra` would remove the property.
  properties.merge_patch(extra);
  return properties;
}

// Makes a file attachment that is not yet in a store; it becomes part of a message through
// add_attachment. A content id matters for inline files, which a body names as "cid:" and that id.
MailAttachment file(const std::string& name, Blob content, bool is_inline = false,
                    const std::string& content_id = "") {
  MailAttachment attachment;
  attachment.kind = MailAttachment::Kind::file;
  attachment.name = name;
  attachment.content_type = "application/octet-stream";
  attachment.content = std::move(content);
  attachment.is_inline = is_inline;
  attachment.content_id = content_id;
  return attachment;
}

// Gives each test a filled source mailbox, a runner and a report store of its own. A test changes
// `config`, the faults or the mailboxes, calls run(), and compares the destination's view with the
// source's. Several runs in one test share the destination, the reports and the data directory
// with its delta links, which is what the tests of second runs rely on.
class MailboxTest : public CloudTest {
 protected:
  void SetUp() override {
    // With faults in play, a run has to go on to its end for the views to be compared, so errors
    // do not stop it unless a test sets a threshold itself.
    config.error_threshold = "Never stop (Ignore errors)";
    // Written in lower case with spaces around it, while the folder is called "Junk Email": the
    // exclusion has to match in spite of both.
    config.folder_exclusions = " junk email ";
    // Two threads are enough for messages of one folder to finish in either order, so tests sort
    // message entries or search for them.
    config.concurrent_threads = "2";
    // The mail folders and the archive only: the item stages have tests of their own.
    config.items_to_migrate = {"Mails"};
    auto guard = cloud.lock();
    auto& mail = source_mail();
    const auto inbox = *mail.resolve_folder(k_source_user, "inbox");
    mail.add_attachment(add(inbox, "Quarterly report", "2023-03-01T08:30:00Z", true),
                        file("report.pdf", Blob::generated(20'000, 1)));
    auto& deck = add(inbox, "Big deck", "2023-03-02T09:00:00Z", false);
    // 3 MiB is 3,145,728 bytes. The deck is above that and goes to the upload host in ranges; the
    // next file, with 3,145,700 bytes, is 28 bytes short of it. Tests that break the upload host
    // expect the deck to be missing and the other file to arrive.
    mail.add_attachment(deck, file("deck.pptx", Blob::generated(3'700'000, 2)));
    // Listed at 3 MiB or more, but its content is shorter: one request, not a session.
    mail.add_attachment(deck, file("almost.bin", Blob::generated(3'145'700, 3)));
    auto& inline_only =
        add(inbox, "Inline picture", "2023-03-03T10:00:00Z", true,
            {{"body", {{"contentType", "html"}, {"content", "<img src=\"cid:logo@one\">"}}}});
    mail.add_attachment(inline_only, file("logo.png", Blob::generated(5'000, 4), true, "logo@one"));
    // The body names the logo but not this picture, which must be copied all the same. At
    // 3,300,000 bytes it is also the inline attachment that needs the upload host.
    mail.add_attachment(inline_only,
                        file("banner.png", Blob::generated(3'300'000, 5), true, "banner@one"));
    auto& forwarded = add(inbox, "Forwarded thread", "2023-03-04T11:00:00Z", true);
    MailAttachment item;
    // The attached item carries an id and a received time that describe_attachment does not
    // compare; its subject and body must arrive.
    item.kind = MailAttachment::Kind::item;
    item.name = "Original question";
    item.item = {{"@odata.type", "#microsoft.graph.message"},
                 {"id", "embedded-1"},
                 {"subject", "Original question"},
                 {"body", {{"contentType", "text"}, {"content", "Can you help?"}}},
                 {"receivedDateTime", "2023-03-01T00:00:00Z"},
                 {"isDraft", false}};
    mail.add_attachment(forwarded, item);

    // The name holds characters that mean something in a request: a quote ends a string in an
    // OData filter, "#" starts a URL's fragment and "%" an escape. The folder is found or created
    // correctly only if each is encoded where it is used.
    const auto projects = mail.add_folder(k_source_user, inbox, "Projects 'Q1' #1 50%");
    add(projects, "Kick-off", "2023-01-05T08:00:00Z", true);
    // A name outside ASCII, two levels below the Inbox, checks both the encoding and the
    // recursion.
    const auto review = mail.add_folder(k_source_user, projects, "Überprüfung ✓");
    add(review, "Zweite Runde", "2023-01-06T08:00:00Z", false, {{"categories", {"Red"}}});
    // An empty folder has no message that would bring it along, so it reaches the destination only
    // if folders are copied for their own sake.
    mail.add_folder(k_source_user, review, "Leer");

    add(*mail.resolve_folder(k_source_user, "sentitems"), "Reply", "2023-02-01T12:00:00Z", true);
    add(*mail.resolve_folder(k_source_user, "drafts"), "Unfinished", "2023-02-02T12:00:00Z", true,
        {{"isDraft", true}});
    // This message sits in the excluded folder. It is in neither the expected view nor the count
    // of 10 copies.
    add(*mail.resolve_folder(k_source_user, "junkemail"), "Win a prize", "2023-02-03T12:00:00Z",
        false);

    // The archive has a root of its own. One message lies directly in that root and one in a
    // folder below it, so both the root's own messages and its children have to be copied.
    const auto archive = mail.enable_archive(k_source_user);
    add(archive, "Archived at the top", "2019-05-01T12:00:00Z", true);
    add(mail.add_folder(k_source_user, archive, "2019"), "Old news", "2019-06-01T12:00:00Z", true);
  }

  // These two take no lock. Code that uses the reference, or a folder or message reached through
  // it, holds cloud.lock() for as long as it does so.
  MailStore& source_mail() { return cloud.source().state<MailStore>(); }
  MailStore& dest_mail() { return cloud.destination().state<MailStore>(); }

  // Gives a reference into the store, so that attachments can be added to the new message. The
  // tests finish with it before they add another message to the same store.
  fake::MailMessage& add(const std::string& folder, const std::string& subject,
                         const std::string& received, bool is_read, json extra = json::object()) {
    return source_mail().add_message(k_source_user, folder,
                                     message_properties(subject, received, is_read, extra));
  }

  // The source as the copy should show it: every top-level folder but the excluded one, with
  // the messages that `shown` takes.
  json source_view(const MessageTest& shown = {}) {
    auto guard = cloud.lock();
    auto& mail = source_mail();
    // The folder is left out by its display name, since that is what the view goes by; the
    // spelling in `config` plays no part here.
    return describe_folder(mail, k_source_user,
                           *mail.resolve_folder(k_source_user, "msgfolderroot"), {"Junk Email"},
                           shown);
  }
  // Starts at the archive's own root and leaves nothing out. The mailbox must have an archive,
  // because the resolved folder is used without a check.
  json source_archive_view(const MessageTest& shown = {}) {
    auto guard = cloud.lock();
    auto& mail = source_mail();
    return describe_folder(mail, k_source_user,
                           *mail.resolve_folder(k_source_user, "archivemsgfolderroot"), {}, shown);
  }
  // A child folder of the destination by its path of names, from the top of the mailbox.
  std::optional<std::string> dest_folder(const std::string& user,
                                         const std::vector<std::string>& path) {
    // Takes no lock, so callers hold cloud.lock(). Names are compared exactly, case included, and
    // the first one not found ends the walk with no value; an empty path gives the top of the
    // mailbox.
    auto& mail = dest_mail();
    auto current = *mail.resolve_folder(user, "msgfolderroot");
    for (const auto& name : path) {
      const auto children = mail.children(user, current);
      const auto found = std::ranges::find(children, name, &fake::MailFolderRecord::display_name);
      if (found == children.end()) return std::nullopt;
      current = (*found)->id;
    }
    return current;
  }
  // The archive's copy lies inside the same root folder, so it is left out here and compared by
  // dest_archive_view instead. Without the root folder the result is JSON null, which equals no
  // source view, so the test fails with a readable difference.
  json dest_view(const std::string& user) {
    auto guard = cloud.lock();
    const auto root = dest_folder(user, {"Talmaris-Migrate"});
    if (!root) return nullptr;
    return describe_folder(dest_mail(), user, *root, {"Archive_Migrated"});
  }
  json dest_archive_view(const std::string& user) {
    auto guard = cloud.lock();
    const auto archive = dest_folder(user, {"Talmaris-Migrate", "Archive_Migrated"});
    if (!archive) return nullptr;
    return describe_folder(dest_mail(), user, *archive);
  }
  // Counts from the top of the mailbox and not from the migration's root folder, so a message
  // copied to a wrong place counts too. The vector serves as a stack: each folder taken from it
  // puts its children on it, until none are left.
  std::size_t dest_message_count(const std::string& user) {
    auto guard = cloud.lock();
    std::size_t count = 0;
    std::vector<std::string> folders = {*dest_mail().resolve_folder(user, "msgfolderroot")};
    while (!folders.empty()) {
      const auto folder = folders.back();
      folders.pop_back();
      count += dest_mail().messages_in(folder).size();
      for (const auto* child : dest_mail().children(user, folder)) folders.push_back(child->id);
    }
    return count;
  }

  // start_migration of the "mailboxes" workload for one mapping; gives its report.
  engine::MigrationReport run(const std::string& dest_user = "dest-user",
                              const std::string& source_user = k_source_user) {
    // The mailboxes differ by id from case to case while the two addresses stay the same, so a
    // test can use a fresh destination by passing another `dest_user`.
    const json args = {{"workload", "mailboxes"},
                       {"mappings", json::array({{{"source_id", source_user},
                                                  {"source_email", "ann@source.example"},
                                                  {"dest_id", dest_user},
                                                  {"dest_email", "ann@dest.example"}}})},
                       {"config", engine::to_json(config)},
                       {"sourceAuth", source_auth_json()},
                       {"destAuth", destination_auth_json()},
                       {"sourceIsPersonal", false},
                       {"destIsPersonal", false}};
    const auto answer = runner.start_migration(base::CommandArgs(args, "start_migration"));
    // An ASSERT would not compile in a function that returns a value, so this is an EXPECT. The
    // error is read only when the check fails, as an answer that holds a value has none to give.
    EXPECT_TRUE(answer.has_value()) << answer.error();
    // Callers look at the report and the mailboxes right after this returns, so the run must be
    // over by then. The store also holds the reports of earlier runs in the same test; the last is
    // taken as this run's. An empty list gives an empty report, since back() needs an element.
    const auto all = reports.reports_with_live_durations();
    return all.empty() ? engine::MigrationReport{} : all.back();
  }

  // Gives the entries of one status in the order of the log, as "{item_type} {item_name}" with ":
  // {message}" after it when there is one. Comparing these strings therefore checks the message as
  // well, and its absence.
  static std::vector<std::string> entries(const engine::MigrationReport& report,
                                          const std::string& status) {
    std::vector<std::string> found;
    for (const auto& entry : report.logs) {
      if (entry.status == status) {
        found.push_back(entry.item_type + " " + entry.item_name +
                        (entry.error_message ? ": " + *entry.error_message : ""));
      }
    }
    return found;
  }

  // Finds the first message of a folder with exactly this subject, or gives an empty string. Takes
  // no lock. Tests that add messages give them subjects that are unique in their folder.
  std::string message_id(const std::string& folder, const std::string& subject) {
    for (const auto* message : source_mail().messages_in(folder)) {
      if (message->properties.value("subject", json()) == subject) return message->id;
    }
    return {};
  }

  // Members are built in the order they stand and destroyed in reverse. The directory comes before
  // the store that writes into it, and the store and the sink before the runner that is handed
  // them; moving one up would use it before it exists.
  TempDir data;
  RecordingEventSink events;
  // The report store has a clock and a sleeper of its own, so its waits do not mix with those in
  // `sleeper`, which a test searches for the pauses of the migration.
  FakeClock store_clock;
  RecordingSleeper store_sleeper{&store_clock};
  engine::ReportStore reports{
      data.path() / "migration_reports.json", {}, store_clock, store_sleeper};
  engine::MigrationConfig config;
  engine::MigrationRunner runner{engine::RunServices{events, reports, settings, data.path(), clock,
                                                     sleeper, registry::workload_table()}};
};

TEST_F(MailboxTest, TheDestinationShowsTheSourceAndASecondRunAddsNothing) {
  const auto first = run();
  EXPECT_EQ(entries(first, "Failed"), std::vector<std::string>());
  EXPECT_EQ(entries(first, "Warning"), std::vector<std::string>());
  EXPECT_EQ(entries(first, "Skipped"),
            std::vector<std::string>{"Folder Junk Email: Excluded by config"});
  EXPECT_EQ(dest_view("dest-user"), source_view());
  EXPECT_EQ(dest_archive_view("dest-user"), source_archive_view());
  // Ten messages: four in the Inbox, one each in the projects folder, its subfolder, the sent
  // items and the drafts, and two in the archive. The count covers the whole destination mailbox,
  // so after the second run it also shows copies that dest_view would not reach.
  const auto copied = dest_message_count("dest-user");
  EXPECT_EQ(copied, 10u);

  const auto second = run();
  EXPECT_EQ(entries(second, "Failed"), std::vector<std::string>());
  // The folders and the archive are found, not made: the run counts nothing as migrated.
  EXPECT_EQ(entries(second, "Migrated"), std::vector<std::string>());
  EXPECT_EQ(second.items_count, 0u);
  // The ten messages and Junk Email make 11 of the 22; the other 11 are the folders and the
  // archive.
  EXPECT_EQ(entries(second, "Skipped").size(), 22u);  // folders, archive, messages, Junk Email
  EXPECT_EQ(dest_view("dest-user"), source_view());
  EXPECT_EQ(dest_message_count("dest-user"), copied);
}

TEST_F(MailboxTest, ProgressNamesTheRootTheFoldersAndTheMessages) {
  run();
  std::vector<std::string> seen;
  for (const auto& event : events.events_named("migration-progress")) {
    const auto payload = event.json();
    EXPECT_EQ(payload["user"], "ann@source.example ➔ ann@dest.example");
    // Each event becomes "{progress} {status} / {item}", so one string comparison covers all
    // three.
    seen.push_back(std::to_string(payload["progress"].get<int>()) + " " +
                   payload["status"].get<std::string>() + " / " +
                   payload["item_migrated"].get<std::string>());
  }
  // The checks below index the first three elements, so the test has to stop here if there are too
  // few.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], "10 Creating Root Folder / Talmaris-Migrate");
  EXPECT_EQ(seen[1], "20 Processing Root Folder: Inbox / ");
  // The inbox's messages are copied several at once: the first event names one of them.
  EXPECT_TRUE(seen[2].starts_with("50 Migrating Messages / ")) << seen[2];
  EXPECT_NE(std::ranges::find(seen, "50 Migrating Messages / Forwarded thread"), seen.end());
  EXPECT_NE(
      std::ranges::find(seen, "40 Creating Folder: Projects 'Q1' #1 50% / Projects 'Q1' #1 50%"),
      seen.end());
}

TEST_F(MailboxTest, DeltaRunsCopyWhatChangedAndKeepWhatTheSourceRemoved) {
  config.delta_migration = true;
  const auto first = run();
  EXPECT_EQ(entries(first, "Failed"), std::vector<std::string>());
  EXPECT_EQ(dest_view("dest-user"), source_view());

  std::string removed;
  {
    auto guard = cloud.lock();
    auto& mail = source_mail();
    const auto inbox = *mail.resolve_folder(k_source_user, "inbox");
    // The id is looked up while the message still exists. The deletion comes later, after the
    // expected view has been taken with the message in it.
    removed = message_id(inbox, "Quarterly report");
    // Three properties change at once but must lead to a single PATCH of the copy, not to a new
    // message.
    mail.change_message(
        message_id(inbox, "Big deck"),
        {{"isRead", true}, {"flag", {{"flagStatus", "flagged"}}}, {"categories", {"Blue"}}});
    add(inbox, "Fresh news", "2023-04-01T07:00:00Z", false);
  }
  // A copy keeps what the source deletes afterwards.
  const auto expected = source_view();
  {
    auto guard = cloud.lock();
    source_mail().delete_message(removed);
  }
  // Clearing the log here limits the counts below to the requests of the second run.
  cloud.log().clear();
  const auto second = run();
  EXPECT_EQ(entries(second, "Failed"), std::vector<std::string>());
  EXPECT_EQ(dest_view("dest-user"), expected);
  // The optional last segment lets one pattern cover both kinds of write: a POST goes to the
  // collection, a PATCH to one message in it.
  const std::string dest_messages = R"(/v1\.0/users/dest-user/mailFolders/[^/]+/messages(/[^/]+)?)";
  // One POST for "Fresh news" and one PATCH for "Big deck". Unchanged messages cause no write, and
  // neither does the deleted one.
  EXPECT_EQ(cloud.log().count("graph", "POST", dest_messages), 1u);
  EXPECT_EQ(cloud.log().count("graph", "PATCH", dest_messages), 1u);
  std::vector<std::string> messages;
  for (const auto& entry : second.logs) {
    if (entry.item_type == "Message") messages.push_back(entry.item_name + " " + entry.status);
  }
  std::ranges::sort(messages);
  // The message deleted at the source must leave no entry of any status, so exactly two are
  // expected.
  EXPECT_EQ(messages, (std::vector<std::string>{"Big deck Migrated", "Fresh news Migrated"}));

  // Links the service no longer accepts: the folders are read whole again, nothing twice.
  {
    auto guard = cloud.lock();
    source_mail().expire_delta_links();
  }
  const auto third = run();
  EXPECT_EQ(entries(third, "Failed"), std::vector<std::string>());
  // Starting again is not an error, but it has to be visible in the report, hence a warning and no
  // failure.
  EXPECT_FALSE(entries(third, "Warning").empty());
  EXPECT_EQ(dest_view("dest-user"), expected);
}

TEST_F(MailboxTest, ADeltaPassStartedAgainLeavesWhatTheUserChangedAtTheDestination) {
  config.delta_migration = true;
  struct Case {
    const char* name;
    std::function<void()> lose_links;
  };
  const auto links_file = data.path() / "delta_tokens.json";
  const Case cases[] = {
      {"links the service no longer accepts (410)",
       [&] {
         auto guard = cloud.lock();
         source_mail().expire_delta_links();
       }},
      {"links that point at another host",
       [&] {
         // The file exists because the first run was a delta run and saved its links there.
         auto text = base::read_small_file(links_file).value();
         // Each search goes on from the place of the last replacement, so the replacement must not
         // itself contain the Graph URL, or the loop would find it again and never end.
         for (auto at = text.find(settings.graph_url); at != std::string::npos;
              at = text.find(settings.graph_url, at)) {
           text.replace(at, settings.graph_url.size(), cloud.download().base_url());
         }
         // An ASSERT in a lambda leaves only the lambda; the test goes on after it, with the
         // failure recorded.
         ASSERT_TRUE(base::write_file_atomically(links_file, text).has_value());
       }},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a destination of its own, "dest-1" and "dest-2", so its first run is a full
    // copy and the user's change in one case is not seen in the other.
    const auto dest_user = "dest-" + std::to_string(++index);
    const auto first = run(dest_user);
    EXPECT_EQ(entries(first, "Failed"), std::vector<std::string>());
    EXPECT_EQ(dest_view(dest_user), source_view());

    // The user reads an unread copy at the destination; nothing changes at the source.
    {
      auto guard = cloud.lock();
      const auto inbox = *dest_folder(dest_user, {"Talmaris-Migrate", "Inbox"});
      for (const auto* message : dest_mail().messages_in(inbox)) {
        if (message->properties["subject"] == "Big deck") {
          dest_mail().change_message(message->id, {{"isRead", true}});
        }
      }
    }
    // The links are lost only after the first run has saved them and the user has changed the
    // copy. The lock taken above is released by now; the first case takes it again.
    c.lose_links();
    cloud.log().clear();
    const auto second = run(dest_user);
    EXPECT_EQ(entries(second, "Failed"), std::vector<std::string>());
    EXPECT_EQ(entries(second, "Migrated"), std::vector<std::string>());
    EXPECT_EQ(second.items_count, 0u);
    // The source still has the message as unread, so a PATCH would undo what the user did.
    EXPECT_EQ(cloud.log().count("graph", "PATCH", ".*"), 0u);
    // In the second case the saved links name the download host, so a request there would mean
    // that one of them was followed.
    EXPECT_EQ(cloud.log().count("download", "", ".*"), 0u);
    auto expected = source_view();
    // The change is made after the view was sorted, yet the order still fits. The sorted text
    // begins with the attachments, which differ between the Inbox's messages, so the read state
    // never decides a position.
    for (auto& message : expected["folders"]["Inbox"]["messages"]) {
      if (message["subject"] == "Big deck") message["isRead"] = true;
    }
    EXPECT_EQ(dest_view(dest_user), expected);
  }
}

TEST_F(MailboxTest, AnUnchangedMailboxRunAgainWithThePageSettingsCountsNothing) {
  // The settings screen's defaults for mailboxes.
  config.delta_migration = true;
  // The item stages run here too, and none of them may count anything as migrated in the second
  // run either.
  config.items_to_migrate = {"Mails", "Calendars", "Contacts",
                             "Tasks", "Notes",     "Rules & Permissions"};
  config.folder_exclusions = "";
  config.processing_options = {"Maintain folder hierarchy"};
  // The settings screen gives words here and for the threshold, where other tests give bare
  // numbers; the run has to accept both.
  config.concurrent_threads = "Standard (Recommended)";
  config.error_threshold = "Stop after 100 errors";
  const auto first = run();
  EXPECT_EQ(entries(first, "Failed"), std::vector<std::string>());
  // Without this the zero expected of the second run could also come from a run that copies
  // nothing at all.
  EXPECT_GT(first.items_count, 0u);

  const auto second = run();
  EXPECT_EQ(entries(second, "Failed"), std::vector<std::string>());
  EXPECT_EQ(entries(second, "Migrated"), std::vector<std::string>());
  EXPECT_EQ(second.items_count, 0u);
  const auto skipped = entries(second, "Skipped");
  EXPECT_NE(std::ranges::find(skipped, "Folder Inbox: Already at the destination under this name"),
            skipped.end());
}

TEST_F(MailboxTest, AttachmentsThatFailedArriveOnTheNextRun) {
  std::string report_path;
  {
    auto guard = cloud.lock();
    const auto inbox = *source_mail().resolve_folder(k_source_user, "inbox");
    const auto message = message_id(inbox, "Quarterly report");
    // A fault's path is a regular expression, hence the escaped dot. The message has one
    // attachment, so index 0 is the report.
    report_path = "/v1\\.0/users/source-user/mailFolders/" + inbox + "/messages/" + message +
                  "/attachments/" + source_mail().message(message)->attachments[0].id;
  }
  struct Case {
    const char* name;
    Fault fault;
    bool delta;
    std::vector<std::string> warned;  // the messages logged "Warning" by the first run
  };
  // The first case refuses one request for a small file. The second breaks the upload host for
  // good, which hits just the files of 3 MiB or more: the deck of "Big deck" and the banner of
  // "Inline picture". The two cases also cover both ways of remembering unfinished copies, with
  // and without delta links.
  const Case cases[] = {
      {"a small attachment refused once, full runs",
       Fault::status(500).on("graph", "GET", report_path),
       false,
       {"Quarterly report"}},
      {"every range of the upload host dropped, delta runs",
       Fault::drop_connection().on("upload", "PUT", ".*").times(-1),
       true,
       {"Big deck", "Inline picture"}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dest_user = "dest-" + std::to_string(++index);
    config.delta_migration = c.delta;
    cloud.faults().clear();
    cloud.faults().add(c.fault);
    const auto first = run(dest_user);
    std::vector<std::string> warned;
    for (const auto& entry : first.logs) {
      if (entry.status == "Warning") warned.push_back(entry.item_name);
    }
    std::ranges::sort(warned);
    EXPECT_EQ(warned, c.warned);
    // The messages arrived without some of their attachments, so the views must differ; otherwise
    // the second run would have nothing to prove.
    EXPECT_NE(dest_view(dest_user), source_view());

    cloud.faults().clear();
    const auto second = run(dest_user);
    EXPECT_EQ(entries(second, "Warning"), std::vector<std::string>());
    EXPECT_EQ(entries(second, "Failed"), std::vector<std::string>());
    std::vector<std::string> completed;
    for (const auto& entry : second.logs) {
      if (entry.status == "Migrated") {
        // A completed message is logged as "Migrated" with this text. Any other entry of that
        // status, such as a message copied anew, fails here.
        EXPECT_EQ(entry.error_message, "The attachments an earlier run could not copy were added");
        completed.push_back(entry.item_name);
      }
    }
    std::ranges::sort(completed);
    EXPECT_EQ(completed, c.warned);
    EXPECT_EQ(dest_view(dest_user), source_view());
    EXPECT_EQ(dest_archive_view(dest_user), source_archive_view());
    // A missing file reads as an empty string and passes as well. When the file exists, its record
    // of unfinished copies must be gone, or later runs would go on trying to complete them.
    EXPECT_EQ(base::read_small_file(data.path() / "delta_tokens.json")
                  .value_or("")
                  .find("incomplete_copies"),
              std::string::npos);

    // Nothing is left to complete.
    const auto third = run(dest_user);
    EXPECT_EQ(entries(third, "Migrated"), std::vector<std::string>());
    EXPECT_EQ(dest_view(dest_user), source_view());
  }
}

TEST_F(MailboxTest, ADeltaPassKeepsToTheDateWindowAndAWiderWindowBringsTheRest) {
  config.delta_migration = true;
  // Times in ISO format sort as text, so plain string comparison selects a window; `before` is
  // exclusive and an empty one means no end. The lambda captures copies, because it is used after
  // the parameters are gone.
  const auto received_since = [](const std::string& from, const std::string& before = "") {
    return [from, before](const fake::MailMessage& message) {
      const auto received = message.properties.value("receivedDateTime", "");
      return received >= from && (before.empty() || received < before);
    };
  };
  const std::string deltas = R"(/v1\.0/users/source-user/mailFolders/[^/]+/messages/delta)";

  config.date_from = "2023-02-01";
  config.date_to = "2023-03-01";
  const auto narrow = run();
  EXPECT_EQ(entries(narrow, "Failed"), std::vector<std::string>());
  // The end date counts as a whole day, so the bound is the day after it. "2023-03-01T08:30:00Z"
  // sorts before "2023-03-02" and is in; "2023-03-02T09:00:00Z" sorts after it and is out.
  const auto in_narrow = received_since("2023-02-01", "2023-03-02");
  EXPECT_EQ(dest_view("dest-user"), source_view(in_narrow));
  EXPECT_EQ(dest_archive_view("dest-user"), source_archive_view(in_narrow));
  // The service is given the window's start and lists less; it cannot take the end.
  const auto requests = cloud.log().matching("graph", "GET", deltas);
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) {
    EXPECT_NE(request.query.find("filter=receivedDateTime%20ge%202023-02-01T00"), std::string::npos)
        << request.query;
  }

  // A wider window starts passes of its own and brings what the narrow one passed over.
  config.date_from = "2023-01-01";
  config.date_to = "";
  // This adds the two January messages and those from 2 March on. The archive's messages are from
  // 2019 and still lie outside the window.
  const auto wider = run();
  EXPECT_EQ(entries(wider, "Failed"), std::vector<std::string>());
  EXPECT_EQ(dest_view("dest-user"), source_view(received_since("2023-01-01")));

  // Without dates, everything; a later run without dates goes on from that run's links.
  config.date_from = "";
  const auto all = run();
  EXPECT_EQ(entries(all, "Failed"), std::vector<std::string>());
  EXPECT_EQ(dest_view("dest-user"), source_view());
  EXPECT_EQ(dest_archive_view("dest-user"), source_archive_view());
  cloud.log().clear();
  const auto again = run();
  // A delta that goes on from saved links lists changes only, so unchanged messages are not even
  // logged as skipped, unlike in a full run.
  for (const auto& entry : again.logs) EXPECT_NE(entry.item_type, "Message");
  for (const auto& request : cloud.log().matching("graph", "GET", deltas)) {
    EXPECT_NE(request.query.find("deltatoken"), std::string::npos) << request.query;
  }
}

TEST_F(MailboxTest, AFolderLargerThanAFilteredDeltaListsIsReadWholeUnderAWindow) {
  // A message delta with a $filter lists at most the 5,000 most recent messages. The folder holds
  // more inside the window; an earlier copy holds all but the oldest, which such a listing would
  // leave out.
  const std::size_t count = 5001;
  {
    auto guard = cloud.lock();
    const auto bulk = source_mail().add_folder(
        k_source_user, *source_mail().resolve_folder(k_source_user, "inbox"), "Bulk");
    // Read from the inside out: each call gives the id of the folder it made, which is the parent
    // for the next, so the path is Talmaris-Migrate, Inbox, Bulk, as a run would make it.
    const auto dest_bulk = dest_mail().add_folder(
        "dest-user",
        dest_mail().add_folder(
            "dest-user",
            dest_mail().add_folder("dest-user",
                                   *dest_mail().resolve_folder("dest-user", "msgfolderroot"),
                                   "Talmaris-Migrate"),
            "Inbox"),
        "Bulk");
    // Message 0 is the oldest but still after the window's start of 2023-06-01. The other 5,000
    // share a later date and fill a filtered listing completely, which leaves no room for message
    // 0.
    for (std::size_t i = 0; i < count; ++i) {
      const auto received = i == 0 ? "2023-07-01T00:00:00Z" : "2024-01-01T00:00:00Z";
      const json properties = {{"subject", "Bulk " + std::to_string(i)},
                               {"receivedDateTime", received},
                               {"isDraft", false}};
      const auto& source = source_mail().add_message(k_source_user, bulk, properties);
      if (i == 0) continue;
      // The copy carries the id of its source message in this property. That is how the run
      // recognises the 5,000 as already copied; without it they would be copied again.
      dest_mail()
          .add_message("dest-user", dest_bulk, properties)
          .extended[std::string(workloads::kit::k_source_id_property)] = source.id;
    }
  }
  config.delta_migration = true;
  config.date_from = "2023-06-01";
  const auto report = run();
  EXPECT_EQ(entries(report, "Failed"), std::vector<std::string>());
  auto migrated = entries(report, "Migrated");
  // Folders and the archive may be logged as migrated too, and only messages matter here. The
  // mailbox's other messages are older than the window.
  std::erase_if(migrated, [](const std::string& entry) { return !entry.starts_with("Message "); });
  EXPECT_EQ(migrated, std::vector<std::string>{"Message Bulk 0"});
  auto guard = cloud.lock();
  const auto bulk = dest_folder("dest-user", {"Talmaris-Migrate", "Inbox", "Bulk"});
  ASSERT_TRUE(bulk.has_value());
  // 5,000 earlier copies and the one added make 5,001: nothing is missing and nothing is there
  // twice.
  EXPECT_EQ(dest_mail().messages_in(*bulk).size(), count);
}

TEST_F(MailboxTest, PassingFaultsLeaveTheDestinationEqualToTheSource) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::chrono::milliseconds wait;  // one of the waits the faults cause
  };
  const std::string messages = R"(/v1\.0/users/[^/]+/mailFolders/[^/]+/messages)";
  // The first case refuses both writes and reads, and only the writes name a time to wait, so the
  // 2 seconds looked for come from Retry-After. In the second, the first two listings pass before
  // the next two are refused.
  const Case cases[] = {
      {"a storm of 429",
       {Fault::status(429).retry_after("2").on("graph", "POST", messages).times(5),
        Fault::status(429).on("graph", "GET", messages).times(4)},
       std::chrono::seconds(2)},
      {"503 with Retry-After on a page",
       {Fault::status(503).retry_after("1").on("graph", "GET", messages).after(2).times(2)},
       std::chrono::seconds(1)},
      // Two drops: whether or not the client's own reconnect absorbs the first, the range is
      // sent again after the pause between attempts.
      {"the upload host drops a range",
       {Fault::drop_connection().on("upload", "PUT", ".*").times(2)},
       std::chrono::seconds(2)},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dest_user = "dest-" + std::to_string(++index);
    cloud.faults().clear();
    for (auto fault : c.faults) cloud.faults().add(fault);
    // The sleeper keeps the waits of all cases. Remembering the count before the run keeps a 2
    // second wait of the first case from satisfying the third.
    const auto before = sleeper.waits().size();
    const auto report = run(dest_user);
    EXPECT_EQ(entries(report, "Failed"), std::vector<std::string>());
    EXPECT_EQ(dest_view(dest_user), source_view());
    EXPECT_EQ(dest_archive_view(dest_user), source_archive_view());
    // Taken once, so that the begin and end used in the search belong to the same list.
    const auto waits = sleeper.waits();
    EXPECT_NE(std::find(waits.begin() + static_cast<std::ptrdiff_t>(before), waits.end(), c.wait),
              waits.end());
  }
}

TEST_F(MailboxTest, AParallelCopyUnderA429StormCopiesEachMessageExactlyOnce) {
  config.concurrent_threads = "4";
  std::string bulk;
  std::vector<std::string> subjects;
  {
    auto guard = cloud.lock();
    bulk = source_mail().add_folder(k_source_user,
                                    *source_mail().resolve_folder(k_source_user, "inbox"), "Bulk");
    for (int i = 0; i < 120; ++i) {
      subjects.push_back("Bulk " + std::to_string(i));
      // The seconds run from 10 to 59 and always have two digits. Messages 0, 50 and 100 therefore
      // share a time, so a message cannot be told apart by its received time alone.
      add(bulk, subjects.back(), "2022-01-01T00:00:" + std::to_string(10 + i % 50) + "Z", true);
    }
  }
  // The first creates of messages are refused, whichever of the copies in flight sends them; no
  // copy can meet more refusals than it retries.
  cloud.faults().add(
      Fault::status(429)
          .retry_after("1")
          .on("graph", "POST", R"(/v1\.0/users/dest-user/mailFolders/[^/]+/messages)")
          .times(5));
  const auto report = run();
  EXPECT_EQ(entries(report, "Failed"), std::vector<std::string>());
  std::vector<std::string> logged;
  // The run copies the rest of the mailbox too; the type and the prefix pick out the 120 messages
  // of this folder.
  for (const auto& entry : report.logs) {
    if (entry.item_type == "Message" && entry.item_name.starts_with("Bulk ")) {
      logged.push_back(entry.item_name + " " + entry.status);
    }
  }
  std::vector<std::string> copied;
  {
    auto guard = cloud.lock();
    const auto folder = dest_folder("dest-user", {"Talmaris-Migrate", "Inbox", "Bulk"});
    ASSERT_TRUE(folder.has_value());
    for (const auto* message : dest_mail().messages_in(*folder)) {
      copied.push_back(message->properties["subject"].get<std::string>());
    }
  }
  std::vector<std::string> expected_logged;
  for (const auto& subject : subjects) expected_logged.push_back(subject + " Migrated");
  // Four threads log and copy in no fixed order, so the lists are sorted. They stay vectors, so a
  // message created again by a retry would make its list longer and fail the comparison.
  std::ranges::sort(logged);
  std::ranges::sort(expected_logged);
  std::ranges::sort(copied);
  std::ranges::sort(subjects);
  EXPECT_EQ(logged, expected_logged);
  EXPECT_EQ(copied, subjects);
  EXPECT_EQ(dest_view("dest-user"), source_view());
}

TEST_F(MailboxTest, AFailedPageIsReportedAndTheNextRunCompletesTheFolder) {
  std::string bulk;
  {
    auto guard = cloud.lock();
    bulk = source_mail().add_folder(k_source_user,
                                    *source_mail().resolve_folder(k_source_user, "inbox"), "Bulk");
    for (int i = 0; i < 60; ++i) {
      add(bulk, "Bulk " + std::to_string(i),
          "2022-01-01T00:00:" + std::to_string(10 + i % 50) + "Z", i % 2 == 0);
    }
  }
  // The first page of the folder is let through and the next one refused. A page holds 50
  // messages, so 50 of the 60 are copied and the other ten wait for the second run.
  cloud.faults().add(Fault::status(503)
                         .body(R"({"error":{"code":"ServiceUnavailable","message":"Later"}})")
                         .on("graph", "GET", ".*/mailFolders/" + bulk + "/messages")
                         .after(1));
  const auto first = run();
  EXPECT_EQ(
      entries(first, "Failed"),
      std::vector<std::string>{
          "Folder Bulk: Could not list all of the folder's messages at the source: API Error "
          "503 Service "
          "Unavailable: {\"error\":{\"code\":\"ServiceUnavailable\",\"message\":\"Later\"}}"});
  {
    auto guard = cloud.lock();
    const auto copied = dest_folder("dest-user", {"Talmaris-Migrate", "Inbox", "Bulk"});
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(dest_mail().messages_in(*copied).size(), 50u);
  }
  // The archive comes after the mail folders, so its complete copy shows that the failed page did
  // not end the run.
  EXPECT_EQ(dest_archive_view("dest-user"), source_archive_view());

  const auto second = run();
  EXPECT_EQ(entries(second, "Failed"), std::vector<std::string>());
  // The view equals the source only if the second run adds the ten missing messages and does not
  // repeat the first 50.
  EXPECT_EQ(dest_view("dest-user"), source_view());
}

TEST_F(MailboxTest, AnAttachmentThatCannotBeCopiedMakesItsMessageAWarning) {
  std::string banner_path;
  {
    auto guard = cloud.lock();
    const auto inbox = *source_mail().resolve_folder(k_source_user, "inbox");
    const auto message = message_id(inbox, "Inline picture");
    for (const auto& attachment : source_mail().message(message)->attachments) {
      if (attachment.name == "banner.png") {
        // Kept as a plain path because an expected warning quotes it inside a URL. The fault needs
        // a regular expression, so there each "." and "$" gets a backslash: "/v1.0/" becomes
        // "/v1\.0/" and "/$value" becomes "/\$value".
        banner_path = "/v1.0/users/source-user/mailFolders/" + inbox + "/messages/" + message +
                      "/attachments/" + attachment.id + "/$value";
      }
    }
  }
  struct Case {
    const char* name;
    Fault fault;
    std::vector<std::string> warnings;
  };
  // Breaking the upload host affects both large files, so two messages get a warning. Breaking one
  // download affects the banner alone, and the message then names the URL that failed.
  const Case cases[] = {
      {"the upload host drops every range",
       Fault::drop_connection().on("upload", "PUT", ".*").times(-1),
       {"Message Inline picture: Attachments not copied: \"banner.png\": Chunk upload failed "
        "after retries",
        "Message Big deck: Attachments not copied: \"deck.pptx\": Chunk upload failed after "
        "retries"}},
      {"the source drops the download",
       Fault::drop_connection()
           .on("graph", "GET", std::regex_replace(banner_path, std::regex(R"([.$])"), R"(\$&)"))
           .times(-1),
       {"Message Inline picture: Attachments not copied: \"banner.png\": error sending request "
        "for url (" +
        settings.graph_url + banner_path + ")"}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dest_user = "dest-" + std::to_string(++index);
    cloud.faults().clear();
    cloud.faults().add(c.fault);
    const auto report = run(dest_user);
    // The messages are copied several at once: their entries come in any order.
    auto warnings = entries(report, "Warning");
    auto expected = c.warnings;
    std::ranges::sort(warnings);
    std::ranges::sort(expected);
    EXPECT_EQ(warnings, expected);
    EXPECT_EQ(entries(report, "Failed"), std::vector<std::string>());
    auto guard = cloud.lock();
    const auto inbox = dest_folder(dest_user, {"Talmaris-Migrate", "Inbox"});
    ASSERT_TRUE(inbox.has_value());
    // The failed banner must not take the logo with it: the copy of the message exists and holds
    // the one attachment that could be copied.
    for (const auto* message : dest_mail().messages_in(*inbox)) {
      if (message->properties["subject"] != "Inline picture") continue;
      ASSERT_EQ(message->attachments.size(), 1u);
      EXPECT_EQ(message->attachments[0].name, "logo.png");
    }
  }
}

TEST_F(MailboxTest, AttachmentsThatGraphCannotCopyAreNamedForManualAction) {
  {
    auto guard = cloud.lock();
    auto& mail = source_mail();
    auto& message = add(*mail.resolve_folder(k_source_user, "sentitems"), "Links",
                        "2023-02-05T12:00:00Z", true);
    // A reference attachment is a link with no content of its own, so there is nothing to download
    // and upload.
    MailAttachment link;
    link.kind = MailAttachment::Kind::reference;
    link.name = "Budget.xlsx";
    link.source_url = "https://contoso.sharepoint.com/budget.xlsx";
    mail.add_attachment(message, link);
    MailAttachment item;
    item.kind = MailAttachment::Kind::item;
    item.name = "With its own attachment";
    // The flag on the attached item is what shows that it has attachments of its own; the item
    // itself is still copied.
    item.item = {{"@odata.type", "#microsoft.graph.message"},
                 {"subject", "With its own attachment"},
                 {"hasAttachments", true}};
    mail.add_attachment(message, item);
  }
  const auto report = run();
  // Both attachments belong to one message, so their entries come in the order they were added and
  // need no sorting.
  EXPECT_EQ(entries(report, "Manual Action Required"),
            (std::vector<std::string>{
                "Attachment Budget.xlsx: In the message \"Links\": A link to a file in the cloud "
                "cannot be copied: add the link again",
                "Attachment With its own attachment: In the message \"Links\": The attached item "
                "was copied without its own attachments: attach them again"}));
  EXPECT_EQ(entries(report, "Warning"), std::vector<std::string>());
}

TEST_F(MailboxTest, TheErrorThresholdStopsEveryFolderThatFollows) {
  // Replaces the setting from SetUp, under which no number of errors would stop the run.
  config.error_threshold = "1";
  cloud.faults().add(
      Fault::status(400)
          .body(R"({"error":{"code":"ErrorInvalidRequest","message":"No"}})")
          .on("graph", "POST", R"(/v1\.0/users/dest-user/mailFolders/[^/]+/messages)"));
  const auto report = run();
  const auto failed = entries(report, "Failed");
  // The code below reads the first entry and starts a range at the second, which needs at least
  // one.
  ASSERT_FALSE(failed.empty());
  // The inbox's messages are copied several at once: the one refused is whichever came first.
  const std::regex refused_message(
      "Message (Forwarded thread|Inline picture|Big deck|Quarterly report): API Error 400 Bad "
      "Request: \\{\"error\":\\{\"code\":\"ErrorInvalidRequest\",\"message\":\"No\"\\}\\}");
  EXPECT_TRUE(std::regex_match(failed[0], refused_message)) << failed[0];
  // The folder that was started copies all its messages; every later folder stops at once.
  const std::vector<std::string> stops(
      7, "Mailbox Error Threshold: Migration Aborted: Error threshold of 1 reached.");
  // Everything after the first failure must be one of these stops, so a second refused message or
  // any other error fails the test.
  EXPECT_EQ(std::vector<std::string>(failed.begin() + 1, failed.end()), stops);
  auto guard = cloud.lock();
  // The Inbox has four messages and one was refused, which leaves three.
  EXPECT_EQ(
      dest_mail().messages_in(*dest_folder("dest-user", {"Talmaris-Migrate", "Inbox"})).size(), 3u);
  // The subfolder of the projects folder was never created, so the stop also keeps the run from
  // going further down the tree.
  EXPECT_FALSE(dest_folder("dest-user",
                           {"Talmaris-Migrate", "Inbox", "Projects 'Q1' #1 50%", "Überprüfung ✓"})
                   .has_value());
}

TEST_F(MailboxTest, TheArchiveIsSkippedOnlyWhenTheServiceSaysThereIsNone) {
  // This source user has no archive, and that is normal: the report must not mention one, not even
  // as skipped.
  const auto no_archive = run("dest-a", "user-without-archive");
  for (const auto& entry : no_archive.logs) EXPECT_NE(entry.item_type, "Archive");

  // A 503 says nothing about whether an archive exists. Passing over it silently would hide mail
  // that was not copied, so a warning is expected.
  cloud.faults().add(
      Fault::status(503).body("down").on("graph", "GET", R"(.*/mailFolders/archivemsgfolderroot)"));
  const auto refused = run("dest-b");
  EXPECT_EQ(entries(refused, "Warning"),
            std::vector<std::string>{"Archive ArchiveMsgFolderRoot: Could not find out whether "
                                     "there is an archive mailbox: API Error 503 Service "
                                     "Unavailable: down"});
}

TEST_F(MailboxTest, WithoutItsRootFolderNothingIsCopied) {
  // The pattern names the collection itself, so what is refused is the creation of the root
  // folder, the first thing the run makes at the destination.
  cloud.faults().add(Fault::status(403).body("denied").on("graph", "POST",
                                                          R"(/v1\.0/users/dest-user/mailFolders)"));
  const auto report = run();
  EXPECT_EQ(entries(report, "Failed"),
            std::vector<std::string>{
                "mailboxes Workload: Failed to create Talmaris-Migrate folder: API Error 403 "
                "Forbidden: denied"});
  EXPECT_EQ(report.logs.size(), 1u);
  // With nowhere to put the copies, the run must end before it reads messages from either mailbox.
  EXPECT_EQ(cloud.log().count("graph", "GET", R"(.*/messages.*)"), 0u);
}

}  // namespace
}  // namespace halvora::testing
