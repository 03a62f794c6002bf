// Quorvel, the real program, against the fake EWS service of both tenants.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>

#include "fake_clock.hpp"
#include "halvora/base/base64.hpp"
#include "quorvel/copy/modes.hpp"
#include "quorvel/ews/connection.hpp"
#include "quorvel_fixture.hpp"

namespace halvora::testing {
namespace {

using Strings = std::vector<std::string>;

// Runs the built Quorvel as a child process against the fake EWS service, then checks what it
// printed, what the destination store holds and which requests the cloud logged. The EwsLayer
// tests further down call the EWS layer in this process instead, so that single answers can be
// forged and waits recorded. A test arranges stores and faults first, runs, and only then inspects
// the result. The stores are touched under cloud.lock(), and no test holds that lock across a run.
class Quorvel : public QuorvelFixture {
 protected:
  // The input line of a copy run. dest_mailbox is the address the destination side acts as;
  // preview runs pass source_token alone.
  nlohmann::json both_tokens() {
    return {{"source_token", source_token()},
            {"dest_token", dest_token()},
            {"dest_mailbox", k_dest_admin}};
  }
};

// Runs the same copy twice, because a rerun must find the folders and items of the first run
// instead of adding them again. The first run is compared with a transcript line by line, so
// wording, order and JSON formatting all count.
TEST_F(Quorvel, CopiesThePublicFolderTreeWithItsItemsOnceAcrossRuns) {
  seed_public_folders();
  run({"--mode", "migrate_pf", "--mailbox", k_admin}, both_tokens());
  // Compared before the second run, since run() overwrites raw_lines.
  EXPECT_EQ(raw_lines, transcript("migrate_pf.jsonl"));
  const auto second = run({"--mode", "migrate_pf", "--mailbox", k_admin}, both_tokens());
  // The record count covers the folders; duplicated items would show in the store checks below.
  EXPECT_EQ(texts(second).size(), 7u) << "no folder is created twice";

  auto lock = cloud.lock();
  auto& dest = destination();
  const auto* finance = dest.folder_at(dest.public_root(), "Finance");
  const auto* year = dest.folder_at(dest.public_root(), "Finance/2024");
  // The store holds the name as UTF-8 bytes, although run() requires Quorvel's output to be pure
  // ASCII.
  const auto* empty = dest.folder_at(dest.public_root(), "Caf\xC3\xA9");
  // Ends the test here if a folder is missing, because the checks below dereference all three.
  ASSERT_TRUE(finance && year && empty);
  EXPECT_EQ(finance->folder_class, "IPF.Note");
  // The source folder has no class, and the copy must keep it absent rather than fill in a default
  // or an empty string.
  EXPECT_EQ(year->folder_class, std::nullopt);
  EXPECT_EQ(empty->folder_class, "IPF.Contact");
  ASSERT_EQ(finance->items.size(), 2u) << "items are copied once";
  EXPECT_EQ(year->items.size(), 1u);
  const auto& budget = finance->items[0];
  EXPECT_EQ(base::base64_decode(budget.mime_base64), "Subject: budget\r\n\r\nnumbers");
  // Seeded with flags 9, that is 8 + 1: the copy keeps the 1 and drops the 8.
  EXPECT_EQ(budget.message_flags, 1u) << "read, and not an unsent draft";
  // The seeded times are five seconds apart, so a copy that swapped received and sent would fail
  // here.
  EXPECT_EQ(budget.received, "2024-01-02T03:04:05Z");
  EXPECT_EQ(budget.sent, "2024-01-02T03:04:00Z");
  // Seeded with 0, so copying must not mark an unread item as read.
  EXPECT_EQ(finance->items[1].message_flags, 0u);
}

TEST_F(Quorvel, PreviewReportsEveryFolderWithCountClassAndPermissions) {
  seed_public_folders();
  run({"--mode", "preview_pf", "--mailbox", k_admin}, {{"source_token", source_token()}});
  EXPECT_EQ(raw_lines, transcript("preview_pf.jsonl"));
}

// Covers three shapes of permission list: three entries on a calendar folder, none on a second
// calendar folder, and one on a mail folder. The text depends on the number of entries and not on
// the folder class.
TEST_F(Quorvel, PreviewCountsACalendarFoldersPermissionsAsAnyOthers) {
  {
    // The block releases the lock before the run starts.
    auto lock = cloud.lock();
    auto& pf = source();
    pf.add_folder(pf.public_root(), "Rooms", "IPF.Appointment",
                  {"a@source.example", "Default", "Anonymous"});
    pf.add_folder(pf.public_root(), "Holidays", "IPF.Appointment");
    pf.add_folder(pf.public_root(), "Notes", "IPF.Note", {"Default"});
  }
  const auto records =
      run({"--mode", "preview_pf", "--mailbox", k_admin}, {{"source_token", source_token()}});
  std::vector<std::string> shown;
  for (const auto& record : records) {
    // Each record is read as a folder record, so the test relies on this preview printing no log
    // or progress records.
    shown.push_back(record["path"].get<std::string>() + ": " +
                    record["permissions"].get<std::string>());
  }
  // Folders come out in the order they were added. A folder without entries reads "Standard", not
  // "0 ACLs configured".
  EXPECT_EQ(shown, (Strings{"Rooms: 3 ACLs configured", "Holidays: Standard",
                            "Notes: 1 ACLs configured"}));
}

// The step to the next page must come from the answer. With at most 7 items an answer, 40 items
// need six answers: five of 7 and one of 5. A walk that moved on by a larger size of its own would
// skip items.
TEST_F(Quorvel, PagesFollowWhatTheServiceAnswersNotAFixedStep) {
  {
    auto lock = cloud.lock();
    // Both sides are limited, so listings of the destination are cut short as well.
    source().page_limit = 7;
    destination().page_limit = 7;
    const auto big = source().add_folder(source().public_root(), "Big");
    for (int i = 0; i < 40; ++i)
      source().add_item(big, "Subject: " + std::to_string(i) + "\r\n\r\nx");
  }
  run({"--mode", "migrate_pf", "--mailbox", k_admin}, both_tokens());
  auto lock = cloud.lock();
  const auto* big = destination().folder_at(destination().public_root(), "Big");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->items.size(), 40u);
}

// The destination already has an Inbox but no Done, so only Done gets a "Created folder" record.
TEST_F(Quorvel, CopiesAMailboxIntoTheMappedDestinationMailboxCountingItems) {
  {
    auto lock = cloud.lock();
    auto& box = source();
    const auto inbox = box.add_folder(box.mailbox_root(k_admin), "Inbox");
    box.add_item(inbox, "Subject: a\r\n\r\na");
    box.add_item(inbox, "Subject: b\r\n\r\nb");
    const auto done = box.add_folder(inbox, "Done");
    box.add_item(done, "Subject: c\r\n\r\nc");
    destination().add_folder(destination().mailbox_root(k_dest_admin), "Inbox");
  }
  const auto records = run({"--mode", "migrate", "--mailbox", k_admin}, both_tokens());
  // The item number runs on across folders: 1 and 2 in Inbox, then 3 in Done. The leading progress
  // value belongs to the kind of step and does not only grow: it goes from 50 back to 20 when
  // items follow a folder.
  EXPECT_EQ(texts(records),
            (Strings{"INFO: Starting EWS full mailbox migration for admin@source.example",
                     "10: Connecting to source and destination...",
                     "20: Connected to mailboxes. Beginning folder traversal...",
                     "50: Processing Folder: /Inbox", "20: Migrated item 1", "20: Migrated item 2",
                     "50: Processing Folder: /Inbox/Done", "INFO: Created folder Done",
                     "20: Migrated item 3", "100: Migration Completed"}));
  auto lock = cloud.lock();
  const auto* done =
      destination().folder_at(destination().mailbox_root(k_dest_admin), "Inbox/Done");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->items.size(), 1u);
}

TEST_F(Quorvel, ThrottlingWaitsTheServicesBackOffAndDoesNotEndTheCopy) {
  seed_public_folders();
  // The first four EWS requests pass, so the copy is under way when the next three are answered as
  // busy.
  cloud.faults().add(fake::Fault::status(500)
                         .body(fake::ews_server_busy_fault(std::chrono::milliseconds(20)),
                               "text/xml; charset=utf-8")
                         .on("ews", "POST", "/EWS/Exchange.asmx")
                         .after(4)
                         .times(3));
  const auto records = run({"--mode", "migrate_pf", "--mailbox", k_admin}, both_tokens());
  const auto lines = texts(records);
  // One warning for each of the three busy answers. The 20 ms back-off is shown as 1 second, so
  // the text rounds up.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "WARN: EWS Throttling hit (ErrorServerBusy). Retrying in 1 seconds..."),
            3);
  EXPECT_EQ(lines.back(), "100: Public Folder Migration Completed");
  auto lock = cloud.lock();
  // Still two items: the retried requests neither lost nor doubled one.
  EXPECT_EQ(destination().folder_at(destination().public_root(), "Finance")->items.size(), 2u);
}

TEST_F(Quorvel, AnExpiredTokenEndsTheRunWithOneErrorAndNoRetry) {
  seed_public_folders();
  // Issued before the lifetime drops to 0, so this token stays valid and only the destination's is
  // refused.
  const auto source = source_token();
  cloud.set_token_lifetime(0);
  const auto expired = dest_token();
  const auto records = run({"--mode", "migrate_pf", "--mailbox", k_admin},
                           {{"source_token", source}, {"dest_token", expired}});
  const auto lines = texts(records);
  // A retry would add a record of its own, so three records also show that there was none. The
  // index below needs this check first.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2],
            "ERROR: Public Folder Migration failed: EWS refused the destination token (HTTP 401 "
            "Unauthorized): it has expired or does not grant EWS access; sign in again and rerun");
}

TEST_F(Quorvel, TheDestinationConnectionActsAsTheMappedAddress) {
  seed_public_folders();
  run({"--mode", "migrate_pf", "--mailbox", k_admin}, both_tokens());
  // Public-folder requests are anchored on the destination's public-folder mailboxes, which
  // Autodiscover names for the destination address.
  for (const auto& request : cloud.log().matching("ews", "POST", "/EWS/Exchange.asmx")) {
    // Folders are created only in the destination, so this text in the body picks out its
    // requests; the source's requests are skipped.
    const bool dest = request.body_start.find("CreateFolder") != std::string::npos;
    if (!dest) continue;
    // Two addresses are in play: the anchor header names the public-folder mailbox, while the body
    // carries the mapped user address.
    EXPECT_EQ(request.header("X-AnchorMailbox"), "publicfoldermailbox@dest.example");
    EXPECT_NE(request.body_start.find(std::string("<t:SmtpAddress>") + k_dest_admin),
              std::string::npos);
  }
  bool asked_for_dest = false;
  for (const auto& request :
       cloud.log().matching("ews", "POST", "/autodiscover/autodiscover.svc")) {
    // Autodiscover is asked for the source address too, so one request with the destination's
    // anchor is enough.
    asked_for_dest = asked_for_dest || request.header("X-AnchorMailbox") == k_dest_admin;
  }
  EXPECT_TRUE(asked_for_dest);
}

TEST_F(Quorvel, SameSourceAndDestinationFolderIsRefused) {
  seed_public_folders();
  const auto token = source_token();
  // One token for both sides makes both connections reach the same tenant, and with it the same
  // public-folder root.
  const auto records = run({"--mode", "migrate_pf", "--mailbox", k_admin},
                           {{"source_token", token}, {"dest_token", token}});
  EXPECT_EQ(texts(records).back(),
            "ERROR: Public Folder Migration failed: the source and the destination are the same "
            "folder; nothing was copied");
}

// The EWS layer in this process, over the wire, with the waits recorded instead of slept.
class EwsLayer : public QuorvelFixture {
 protected:
  // A connection routed as Quorvel's public-folder modes route it.
  quorvel::ews::Connection connect(const std::string& token) {
    auto connection =
        *quorvel::ews::get_service(transport, cloud.settings().ews_url, token, k_admin, "source");
    // Replaces the router of an earlier connect() in the same test.
    router.emplace(transport, cloud.settings().autodiscover_url, token, k_admin, "source");
    connection.route_public_folders(*router);
    return connection;
  }
  // Kept in the fixture so that it is still alive after connect() has returned the connection.
  std::optional<quorvel::ews::PublicFolderRouter> router;
  // Puts the given answer in front of the EWS endpoint for the next `times` requests; after that
  // the fake service answers again. Autodiscover is not matched, so routing still works.
  void answer_with(int status, const std::string& body, int times) {
    cloud.faults().add(fake::Fault::status(status)
                           .body(body, "text/xml; charset=utf-8")
                           .on("ews", "POST", "/EWS/Exchange.asmx")
                           .times(times));
  }
  // Declaration order matters: records is built on out, and policy on records and sleeper.
  std::ostringstream out;
  quorvel::output::RecordWriter records{out};
  RecordingSleeper sleeper;
  quorvel::ews::CurlTransport transport;
  quorvel::ews::RetryPolicy policy{records, sleeper};
};

TEST_F(EwsLayer, PublicFolderRequestsWithoutTheRoutingHeadersAreRefused) {
  auto unrouted = *quorvel::ews::get_service(transport, cloud.settings().ews_url, source_token(),
                                             k_admin, "source");
  // The same connection fails on the public-folder root and succeeds on the mailbox root, so the
  // missing routing is the cause and not the token.
  auto refused = unrouted.bind(quorvel::ews::WellKnownFolder::public_folders_root);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, "ErrorInternalServerError");
  EXPECT_TRUE(unrouted.bind(quorvel::ews::WellKnownFolder::msg_folder_root).has_value())
      << "mailbox requests stay anchored on the mailbox";
  auto routed = connect(source_token());
  EXPECT_TRUE(routed.bind(quorvel::ews::WellKnownFolder::public_folders_root).has_value());
}

// Without public-folder information from Autodiscover both public-folder modes end with their
// error record: nothing is copied or listed, and the copy never says it completed.
TEST_F(EwsLayer, NoPublicFolderInformationIsTheModesErrorRecord) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"no public folders",
       [&] {
         auto lock = cloud.lock();
         source().public_folders_deployed = false;
       },
       "Autodiscover gave no public-folder information for admin@source.example"},
      {"no Autodiscover answer",
       [&] {
         // The fault has to outlast one request, because the copy and the preview each ask
         // Autodiscover.
         cloud.faults().add(fake::Fault::status(404)
                                .on("ews", "POST", "/autodiscover/autodiscover.svc")
                                .times(-1));
       },
       "Autodiscover gave no GetUserSettings answer (HTTP 404)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Changes add up: public folders stay switched off in the second case, but the 404 comes first
    // and decides the reason.
    c.arrange();
    const quorvel::copy::ModeContext context{transport, cloud.settings().ews_url,
                                             cloud.settings().autodiscover_url, policy};
    const quorvel::copy::RunIdentity who{source_token(), dest_token(), k_admin, k_dest_admin};
    // Cleared before each mode so that its records are judged alone.
    out.str("");
    // The mode returns a value even though the migration failed; the failure is reported only in
    // the records.
    ASSERT_TRUE(quorvel::copy::migrate_public_folders(context, who).has_value());
    EXPECT_NE(out.str().find("Public Folder Migration failed: " + std::string(c.reason)),
              std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find("Public Folder Migration Completed"), std::string::npos);
    out.str("");
    ASSERT_TRUE(quorvel::copy::preview_public_folders(context, who).has_value());
    EXPECT_NE(out.str().find("PF Preview failed: " + std::string(c.reason)), std::string::npos)
        << out.str();
  }
}

TEST_F(EwsLayer, UnreadableAnswersAreRetriedTwiceThenGiveTheFailure) {
  // Three bad answers use up the first try and both retries. A fourth try would reach the fake
  // service and succeed, so the failure below shows that the policy stopped.
  answer_with(200, "<s:Envelope><unclosed", 3);
  auto connection = connect(source_token());
  auto root = quorvel::ews::with_retry<quorvel::ews::Folder>(
      policy, [&] { return connection.bind(quorvel::ews::WellKnownFolder::public_folders_root); });
  ASSERT_FALSE(root.has_value());
  // The wait doubles from 2 to 4 seconds, and none follows the last failure.
  EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2),
                                                                     std::chrono::seconds(4)}));
  EXPECT_NE(out.str().find("Transient error: the EWS answer is not a SOAP envelope. Retrying in 2"),
            std::string::npos);
}

// The fault uses the prefixes env and x, so a reader that looked for fixed prefixes would miss it.
// The code and message must come from the detail element, not from faultcode or faultstring.
TEST_F(EwsLayer, FaultsAreReadByNamespaceWhateverThePrefix) {
  answer_with(
      500,
      R"(<?xml version="1.0"?><env:Envelope xmlns:env="http://schemas.xmlsoap.org/soap/envelope/"><env:Body><env:Fault>)"
      R"(<faultcode>env:Client</faultcode><faultstring>bad</faultstring><detail>)"
      R"(<x:ResponseCode xmlns:x="http://schemas.microsoft.com/exchange/services/2006/errors">ErrorInvalidRequest</x:ResponseCode>)"
      R"(<x:Message xmlns:x="http://schemas.microsoft.com/exchange/services/2006/errors">The request is invalid.</x:Message>)"
      R"(</detail></env:Fault></env:Body></env:Envelope>)",
      1);
  auto connection = connect(source_token());
  auto root = quorvel::ews::with_retry<quorvel::ews::Folder>(
      policy, [&] { return connection.bind(quorvel::ews::WellKnownFolder::public_folders_root); });
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(root.error().code, "ErrorInvalidRequest");
  EXPECT_EQ(root.error().message, "The request is invalid.");
  // Only one answer was forged, so a retry would have succeeded and root would hold a folder.
  EXPECT_TRUE(sleeper.waits().empty()) << "an error response is not retried";
}

// Apart from the declaration this is a well-formed envelope with status 200, so the declaration
// alone makes the answer unreadable.
TEST_F(EwsLayer, ADocumentTypeDeclarationIsNotRead) {
  answer_with(
      200,
      R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY big "aaaaaaaa">]><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body/></s:Envelope>)",
      3);
  auto connection = connect(source_token());
  // Called without with_retry, to see the failure kind that the retry decision rests on.
  auto root = connection.bind(quorvel::ews::WellKnownFolder::public_folders_root);
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(root.error().kind, quorvel::ews::Failure::Kind::transient);
}

// A bare 503 names no back-off, so the waits are 5 and then 10 seconds, unlike the 2 and 4 of
// unreadable answers. The third try reaches the service and succeeds.
TEST_F(EwsLayer, ThrottlingWithoutBackOffWaitsFiveSecondsMoreEachTimeAndHttp503Counts) {
  answer_with(503, "", 2);
  auto connection = connect(source_token());
  auto root = quorvel::ews::with_retry<quorvel::ews::Folder>(
      policy, [&] { return connection.bind(quorvel::ews::WellKnownFolder::public_folders_root); });
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(5),
                                                                     std::chrono::seconds(10)}));
}

TEST_F(EwsLayer, ValuesAreEscapedInTheEnvelope) {
  auto connection = connect(source_token());
  std::string root_id;
  {
    // Released before create_folder, whose request the fake cloud has to answer.
    auto lock = cloud.lock();
    root_id = source().public_root();
  }
  // The name holds &, <, > and quotes; put in raw, the & and < would break the XML of the request.
  auto made = connection.create_folder(root_id, R"(R&D <"x">)", std::nullopt);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  auto lock = cloud.lock();
  // Looked up by the plain name, so escaping twice would fail as well.
  EXPECT_NE(source().folder_at(source().public_root(), R"(R&D <"x">)"), nullptr);
}

}  // namespace
}  // namespace halvora::testing
