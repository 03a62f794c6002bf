// The bridges to Quorvel: against the real program and the fake EWS service, and against small
// stand-ins that crash, hang or print garbage.
#include "halvora/sidecar_bridge/public_folders.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "quorvel_fixture.hpp"
#include "temp_dir.hpp"

namespace halvora::testing {
namespace {

using sidecar_bridge::PfFolderRow;
using Strings = std::vector<std::string>;

// What a copy handed to its sink, one text per call.
struct Recorded {
  // Kept in the order of the calls, so comparing the whole vector checks their order and number as
  // well as their text.
  Strings events;
  // The functions capture this object, so it must outlive the copy and stay where it is. They fill
  // the sink by position: the two middle ones have the same signature, and swapping them would
  // compile but mix up failures and created folders. Progress is printed as JSON, so 10 reads
  // "10.0".
  sidecar_bridge::PfCopySink sink() {
    return {[this](double progress, const std::string& status) {
              events.push_back(nlohmann::json(progress).dump() + " " + status);
            },
            [this](const std::string& message) { events.push_back("Failed: " + message); },
            [this](const std::string& message) { events.push_back("Created Folder: " + message); },
            [this] { events.push_back("Completed: "); }};
  }
};

// Runs the real program against the fake service, with a small source tree: Sales with one
// message, and Leads below it.
class BridgeToQuorvel : public QuorvelFixture {
 protected:
  BridgeToQuorvel() : settings(cloud.settings()) {
    auto lock = cloud.lock();
    auto& pf = source();
    // The two permission entries become "2 ACLs configured" in the preview, and the missing class
    // of Leads becomes "Class: Unknown".
    const auto sales = pf.add_folder(pf.public_root(), "Sales", "IPF.Note", {"Default", "x@y"});
    pf.add_item(sales, "Subject: s\r\n\r\ns");
    pf.add_folder(sales, "Leads", std::nullopt);
  }
  base::Settings settings;
};

// Checks both ends of the copy: the calls made to the sink, in order, and the folders and item
// that then exist at the destination. The parent comes before its child, and each folder is
// announced before it is reported as created.
TEST_F(BridgeToQuorvel, MigrationCopiesTheTreeAndLogsWhatQuorvelReports) {
  const base::Secret source(source_token()), dest(dest_token());
  Recorded recorded;
  const auto done = sidecar_bridge::migrate_public_folders(
      launcher, settings, {source, dest, k_admin, k_dest_admin}, recorded.sink());
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(recorded.events,
            (Strings{"10.0 Connecting to Public Folder Roots...",
                     "20.0 Connected to Public Folders. Traversing...",
                     "50.0 Processing PF: /Sales", "Created Folder: Created PF folder Sales",
                     "50.0 Processing PF: /Sales/Leads", "Created Folder: Created PF folder Leads",
                     "100.0 Public Folder Migration Completed", "Completed: "}));
  auto lock = cloud.lock();
  const auto* sales = destination().folder_at(destination().public_root(), "Sales");
  ASSERT_NE(sales, nullptr);
  // Exactly one, so an item copied twice fails as well as one left behind.
  EXPECT_EQ(sales->items.size(), 1u);
  EXPECT_NE(destination().folder_at(destination().public_root(), "Sales/Leads"), nullptr);
}

TEST_F(BridgeToQuorvel, PreviewTurnsFolderRecordsIntoRowsAndAnErrorAloneIntoTheError) {
  const base::Secret token(source_token());
  const auto rows = sidecar_bridge::preview_public_folders(launcher, settings, token, k_admin);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].path, "Sales");
  EXPECT_EQ((*rows)[0].subtitle, "1 items | Class: IPF.Note");
  EXPECT_EQ((*rows)[0].preview_text, "Permissions: 2 ACLs configured");
  EXPECT_EQ((*rows)[1].path, "Sales/Leads");
  EXPECT_EQ((*rows)[1].subtitle, "0 items | Class: Unknown");

  // Must come before the next token is requested: that token is then expired from the start, the
  // service answers 401, and with no rows to show the error becomes the result.
  cloud.set_token_lifetime(0);
  const base::Secret expired(source_token());
  const auto refused = sidecar_bridge::preview_public_folders(launcher, settings, expired, k_admin);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text,
            "PF Preview failed: EWS refused the source token (HTTP 401 Unauthorized): it has "
            "expired or does not grant EWS access; sign in again and rerun");
}

// A stand-in for Quorvel: a shell script of that name in a directory of its own.
class BridgeToStandIn : public ::testing::Test {
 protected:
  // The stream is a temporary and closes at the end of its statement; Linux refuses to execute a
  // file that is still open for writing. The permissions then make the script executable. A second
  // call in the same test replaces the first script.
  void stand_in(const std::string& body) {
    const auto path = dir.path() / "Quorvel";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // Once the child has started, the call itself succeeds whatever the child does next: a crash or
  // a timeout arrives as a "Failed: " event. Hence the check for a value even in the tests of
  // failing children.
  Strings migrate() {
    Recorded recorded;
    const auto done = sidecar_bridge::migrate_public_folders(
        launcher, settings, {token, token, "a@x", "b@y"}, recorded.sink());
    EXPECT_TRUE(done.has_value());
    return recorded.events;
  }
  // Must stay above the launcher, which is built from its path: members are initialised in the
  // order of their declaration.
  TempDir dir;
  base::PosixProcessLauncher launcher{dir.path()};
  base::Settings settings = base::Settings::defaults();
  base::Secret token{"secret-token-value"};
};

// The script prints one good record, writes to standard error and then kills its own shell. The
// progress still arrives, the signal and the error text follow, and "Completed" must be absent.
// The preview gives the same text as its error.
TEST_F(BridgeToStandIn, ACrashIsAFailureWithItsStandardErrorNotCompleted) {
  stand_in(R"(echo '{"type":"progress","progress":50,"status":"Processing PF: /A"}'
echo 'segfault in folder walk' >&2
kill -SEGV $$)");
  EXPECT_EQ(migrate(),
            (Strings{"50.0 Processing PF: /A",
                     "Failed: Quorvel ended with signal 11: segfault in folder walk\n"}));
  const auto rows = sidecar_bridge::preview_public_folders(launcher, settings, token, "a@x");
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().text, "Quorvel ended with signal 11: segfault in folder walk\n");
}

TEST_F(BridgeToStandIn, ASilentChildIsEndedAfterTheSilenceLimit) {
  // Shortens the wait to one second. The exec in the script replaces the shell with sleep, so the
  // signal ends the sleeper itself and leaves no child behind that holds the pipes open.
  settings.sidecar_silence_limit = std::chrono::seconds(1);
  stand_in("exec sleep 600");
  EXPECT_EQ(migrate(),
            (Strings{"Failed: Quorvel ended with signal 9: it wrote nothing for 1 seconds"}));
}

// Ten lines go in and four of them become events. Text, an array and a bare string are no records;
// WARN, "Created folder" and "Progress" miss the exact level, wording or type. The invalid byte
// becomes the replacement character U+FFFD, and a progress of "12" in quotes counts as 0.0. An
// ERROR record does not prevent "Completed" when the child exits normally.
TEST_F(BridgeToStandIn, GarbageIsSkippedAndOnlyTheNamedRecordsCount) {
  stand_in(R"(echo 'plain text'
echo '[1,2]'
echo '"text"'
printf '{"type":"log","level":"ERROR","message":"bad \377 byte"}\r\n'
echo '{"type":"log","level":"WARN","message":"EWS Throttling hit"}'
echo '{"type":"log","level":"INFO","message":"Created folder X"}'
echo '{"type":"log","level":"INFO","message":"Created PF folder"}'
echo '{"type":"progress","progress":"12"}'
echo '{"type":"progress","progress":12.5,"status":"s"}'
printf '{"type":"Progress","progress":1}')");
  EXPECT_EQ(migrate(),
            (Strings{"Failed: bad \xEF\xBF\xBD byte", "Created Folder: Created PF folder", "0.0 ",
                     "12.5 s", "Completed: "}));
}

TEST_F(BridgeToStandIn, TheCommandLineCarriesNoTokenAndStandardInputCarriesBoth) {
  // The script saves its arguments and its input beside itself. Since cat reads to the end of
  // input, the bridge must close the child's standard input, or the child would not end by itself.
  stand_in("echo \"$@\" > \"$(dirname \"$0\")/args\"; cat > \"$(dirname \"$0\")/stdin\"");
  migrate();
  std::string args, input;
  std::getline(std::ifstream(dir.path() / "args"), args);
  std::getline(std::ifstream(dir.path() / "stdin"), input);
  EXPECT_EQ(args, "--mode migrate_pf --mailbox a@x --stdin");
  // Compared as JSON, so the order of the members is free. The destination mailbox travels with
  // the tokens, while the source mailbox is on the command line.
  EXPECT_EQ(nlohmann::json::parse(input), (nlohmann::json{{"source_token", "secret-token-value"},
                                                          {"dest_token", "secret-token-value"},
                                                          {"dest_mailbox", "b@y"}}));
}

// A count must be a whole number: 12 and -4 are shown as they are, 3.5 becomes 0. A missing path
// is empty, a missing class "Unknown" and missing permissions "Standard". Because there are rows,
// the ERROR record is not returned, unlike in the test where it came alone.
TEST_F(BridgeToStandIn, PreviewRowsReadMembersLeniently) {
  stand_in(R"(echo '{"type":"pf_preview","path":"A","count":12}'
echo '{"type":"pf_preview","path":"B","count":3.5,"folderClass":"IPF.Note","permissions":"1 ACLs configured"}'
echo '{"type":"pf_preview","count":-4}'
echo '{"type":"log","level":"ERROR","message":"dropped beside rows"}')");
  const auto rows = sidecar_bridge::preview_public_folders(launcher, settings, token, "a@x");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].subtitle, "12 items | Class: Unknown");
  EXPECT_EQ((*rows)[0].preview_text, "Permissions: Standard");
  EXPECT_EQ((*rows)[1].subtitle, "0 items | Class: IPF.Note");
  EXPECT_EQ((*rows)[1].preview_text, "Permissions: 1 ACLs configured");
  EXPECT_EQ((*rows)[2].path, "");
  EXPECT_EQ((*rows)[2].subtitle, "-4 items | Class: Unknown");
}

// Replays recorded output through cat, so the expected texts depend on the transcript files alone.
// The accented name must pass through as the same two UTF-8 bytes.
TEST_F(BridgeToStandIn, TheSharedTranscriptsReadAsQuorvelMeantThem) {
  stand_in("cat '" + transcript_path("migrate_pf.jsonl") + "'");
  EXPECT_EQ(
      migrate(),
      (Strings{"10.0 Connecting to Public Folder Roots...",
               "20.0 Connected to Public Folders. Traversing...", "50.0 Processing PF: /Finance",
               "Created Folder: Created PF folder Finance", "50.0 Processing PF: /Finance/2024",
               "Created Folder: Created PF folder 2024", "50.0 Processing PF: /Caf\xC3\xA9",
               "Created Folder: Created PF folder Caf\xC3\xA9",
               "100.0 Public Folder Migration Completed", "Completed: "}));

  stand_in("cat '" + transcript_path("preview_pf.jsonl") + "'");
  const auto rows = sidecar_bridge::preview_public_folders(launcher, settings, token, "a@x");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  std::vector<std::string> shown;
  for (const auto& row : *rows)
    shown.push_back(row.path + " | " + row.subtitle + " | " + row.preview_text);
  // A hex escape takes in every hex digit after it, so the character behind \xA9 must not be one;
  // here it is a space.
  EXPECT_EQ(shown, (Strings{"Finance | 2 items | Class: IPF.Note | Permissions: 3 ACLs configured",
                            "Finance/2024 | 1 items | Class: Unknown | Permissions: Standard",
                            "Caf\xC3\xA9 | 0 items | Class: IPF.Contact | Permissions: Standard"}));
}

// No script is written, so the launcher's directory is empty. Failing to start is returned as an
// error and not sent to the sink, which can therefore stay empty. The copy and the preview word
// this failure differently.
TEST_F(BridgeToStandIn, AMissingSidecarIsAStartFailure) {
  const auto done =
      sidecar_bridge::migrate_public_folders(launcher, settings, {token, token, "a@x", "b@y"}, {});
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().text.starts_with("Failed to spawn sidecar: ")) << done.error();
  const auto rows = sidecar_bridge::preview_public_folders(launcher, settings, token, "a@x");
  ASSERT_FALSE(rows.has_value());
  EXPECT_TRUE(rows.error().text.starts_with("Failed to run Quorvel: ")) << rows.error();
}

}  // namespace
}  // namespace halvora::testing
