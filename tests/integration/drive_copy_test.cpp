// The OneDrive workload and its drive copy against the fake cloud: the destination drive is
// compared with the source drive, byte for byte, after each run.
#include <gtest/gtest.h>

#include <algorithm>

#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using fake::Blob;
using fake::DriveItemKind;
using fake::Fault;

// Each test fills alice's source drive, runs the "onedrive" workload against the fake cloud and
// checks some of three results: the destination tree, the lines of the run's report and the
// requests the cloud logged. The report and the request log show what the trees cannot, such as a
// file skipped as unchanged or sent through an upload session. Setup holds the cloud's lock in a
// block that ends before the run. Faults are added before the run that should meet them, and the
// request log is cleared where the requests of a later run are counted.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::ranges::find(lines, line) != lines.end();
}

// Counts the lines that hold the part anywhere, so "|Migrated|" counts files and folders alike. A
// line counts once however often the part occurs in it, while contains() needs the whole line to
// match.
std::size_t count_with(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(std::ranges::count_if(
      lines, [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// Both trees are maps from path to a text for the item, so one comparison checks names, places and
// contents together. They are read anew at each call: a tree taken before a run does not show what
// that run changed.
class DriveCopyTest : public WorkloadTest {
 protected:
  // The source's files and folders: what a copy must reproduce.
  std::map<std::string, std::string> source_tree() {
    auto tree = drive_tree(cloud.source(), "alice");
    // Packages and shortcuts are expected in the report as skipped, not at the destination. If
    // their "other" entries stayed in, the trees would differ in any test that adds such an item.
    std::erase_if(tree, [](const auto& entry) { return entry.second == "other"; });
    return tree;
  }
  std::map<std::string, std::string> destination_tree() {
    // Runs without a mapping are expected to land in bob's drive. Tests that pass their own
    // mapping read that destination with drive_tree directly.
    return drive_tree(cloud.destination(), "bob");
  }
};

TEST_F(DriveCopyTest, CopiesTheTreeByteForByteAndASecondRunAddsNothing) {
  std::string small_id;
  std::string large_id;
  {
    // The guard lives to the end of this block, so the lock is released before the run sends its
    // requests to the same cloud.
    auto guard = cloud.lock();
    auto& drive = source_drive();
    drive.add_file("alice", "root", "empty.txt", Blob::bytes(""));
    // Uploads name their target by path. In a URL '#' and '?' end the path and '%' starts an
    // escape, so a name sent without escaping would be cut short or changed, and the tree
    // comparison would fail.
    drive.add_file("alice", "root", "it's \"quoted\" #1.txt", Blob::bytes("quoted"));
    drive.add_file("alice", "root", "100% done?.txt", Blob::bytes("percent"));
    // The sizes lie on both sides of the switch between the two ways to upload. 3'145'728 bytes
    // still go in one PUT, while 3'276'800, ten times 327'680, already go through a session. One
    // byte more is no longer a multiple of 327'680, so the last range has to be a short one.
    small_id = drive.add_file("alice", "root", "simple-limit.bin", Blob::generated(3'145'728, 1));
    const auto folder = drive.add_folder("alice", "root", "Reports #1 & 100%");
    drive.add_file("alice", folder, "exact-chunk.bin", Blob::generated(3'276'800, 2));
    large_id = drive.add_file("alice", folder, "chunk-plus-one.bin", Blob::generated(3'276'801, 3));
    const auto nested = drive.add_folder("alice", folder, "Ünïcödé 日本 ?x");
    drive.add_file("alice", nested, "naïve résumé.txt", Blob::bytes("résumé"));
    drive.add_file("alice", nested, "big.bin", Blob::generated(50'000'000, 4));
    drive.add_folder("alice", nested, "empty folder");
    drive.add_item("alice", "root", "Notebook", DriveItemKind::package);
    drive.add_item("alice", folder, "Shortcut", DriveItemKind::remote);
  }

  const auto first = run("onedrive", config());
  EXPECT_EQ(destination_tree(), source_tree());
  const auto log = lines(first.report_ids[0]);
  // Eight files and three folders, the empty folder included. The package and the shortcut are
  // reported as Skipped and do not count here.
  EXPECT_EQ(count_with(log, "|Migrated|"), 8u + 3u);
  EXPECT_TRUE(contains(log, "Folder|Ünïcödé 日本 ?x|Migrated|"));
  EXPECT_TRUE(contains(log, "File|big.bin|Migrated|"));
  EXPECT_TRUE(
      contains(log, "Item|Notebook|Skipped|Not copied: a package such as a OneNote notebook"));
  EXPECT_TRUE(
      contains(log, "Item|Shortcut|Skipped|Not copied: a shortcut to an item in another drive"));
  EXPECT_EQ(count_with(log, "|Failed|"), 0u) << ::testing::PrintToString(log);

  const auto progress = progress_events();
  // Ends the test when there are no events, because progress[0] below would read an element that
  // does not exist.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress[0]["status"], "Starting OneDrive Migration");
  // Eight is the number of files: folders and skipped items must not add an event with this
  // status.
  EXPECT_EQ(std::ranges::count_if(
                progress, [](const nlohmann::json& e) { return e["status"] == "Copying Data"; }),
            8);
  // Small files by one PUT with its length; large ones through sessions.
  const auto puts = cloud.log().matching("graph", "PUT", ".*:/content");
  // The five are empty.txt, the quoted and the percent name, simple-limit.bin and the résumé. The
  // three sessions below belong to exact-chunk.bin, chunk-plus-one.bin and big.bin.
  EXPECT_EQ(puts.size(), 5u);
  for (const auto& put : puts) EXPECT_TRUE(put.header("Content-Length").has_value()) << put.path;
  EXPECT_EQ(cloud.log().count("graph", "POST", ".*createUploadSession"), 3u);
  expect_no_leaks();

  // Second run: the same small and large file change content but not size; the rest is there.
  {
    auto guard = cloud.lock();
    // Only the second argument changes, from 1 to 11. A run that compared sizes alone would keep
    // the old bytes, and the tree comparison below would fail.
    source_drive().replace_content(small_id, Blob::generated(3'145'728, 11));
    source_drive().replace_content(large_id, Blob::generated(3'276'801, 13));
  }
  // Without this the counts below would include the five PUTs and three sessions of the first run.
  cloud.log().clear();
  const auto second = run("onedrive", config());
  EXPECT_EQ(destination_tree(), source_tree());
  const auto again = lines(second.report_ids[0]);
  EXPECT_TRUE(contains(again, "File|simple-limit.bin|Migrated|"));
  EXPECT_TRUE(contains(again, "File|chunk-plus-one.bin|Migrated|"));
  EXPECT_EQ(count_with(again, "|Failed|"), 0u);
  // Eight files less the two that changed. Folders do not carry this text, or the count would be
  // higher.
  EXPECT_EQ(count_with(again, "Already at the destination with the same content"), 6u);
  EXPECT_EQ(cloud.log().count("graph", "PUT", ".*:/content"), 1u);
  EXPECT_EQ(cloud.log().count("graph", "POST", ".*createUploadSession"), 1u);
  expect_no_leaks();
}

TEST_F(DriveCopyTest, FilesOfManyFoldersInFlightAtOnceLandUnderTheirOwnFolder) {
  {
    auto guard = cloud.lock();
    auto& drive = source_drive();
    for (int f = 0; f < 12; ++f) {
      const auto folder = drive.add_folder("alice", "root", "F" + std::to_string(f));
      const auto inner = drive.add_folder("alice", folder, "inner");
      for (int i = 0; i < 3; ++i) {
        const auto content = std::to_string(f) + "/" + std::to_string(i);
        // The names repeat in every folder, and the content tells where a file belongs: "3/1" is
        // for "F3/same 1.txt" and "inner 3/1" for "F3/inner/same 1.txt". A file put under the
        // wrong folder therefore shows up in the comparison even when all the paths exist.
        drive.add_file("alice", folder, "same " + std::to_string(i) + ".txt", Blob::bytes(content));
        drive.add_file("alice", inner, "same " + std::to_string(i) + ".txt",
                       Blob::bytes("inner " + content));
      }
    }
  }
  // Slow downloads keep the files of one folder in flight while the next folders are walked.
  cloud.faults().add(
      Fault::latency(std::chrono::milliseconds(20)).on("download", "GET", ".*").times(-1));
  auto options = config();
  // No folder holds more than three files, so eight copies in flight at once come from at least
  // three folders.
  options.concurrent_threads = "8";
  const auto done = run("onedrive", options);
  EXPECT_EQ(destination_tree(), source_tree());
  EXPECT_EQ(count_with(lines(done.report_ids[0]), "|Failed|"), 0u);
}

TEST_F(DriveCopyTest, FiltersChooseFilesAndKeepFoldersOlderThanTheWindow) {
  {
    auto guard = cloud.lock();
    auto& drive = source_drive();
    for (const auto* name :
         {"report.pdf", "Plan.DOCX", "notes.txt", "README", ".gitignore", "Livre.épub"}) {
      // These six files get the default date. The two window cases show that it lies after 2023:
      // the files are kept with date_from 2024-01-01 and left out with date_to 2023-12-31.
      drive.add_file("alice", "root", name, Blob::bytes(name));
    }
    // The folder is older than the 2024 window but holds a file from inside it. Dropping the
    // folder by its own date would leave new.txt without its place.
    const auto old = drive.add_folder("alice", "root", "Old", "2020-01-01T00:00:00Z");
    drive.add_file("alice", old, "new.txt", Blob::bytes("new"), "2024-03-01T08:00:00Z");
    drive.add_file("alice", old, "old.txt", Blob::bytes("old"), "2020-01-01T00:00:00Z");
  }
  // The copied list holds every path expected at the destination, in the byte order of the tree's
  // map, so capitals come first: README before notes.txt. The last member counts only the report
  // lines about the extension filter, which is why the date cases expect 0.
  struct Case {
    const char* name;
    std::function<void(engine::MigrationConfig&)> set;
    std::vector<std::string> copied;
    std::size_t excluded_entries;
  };
  const std::vector<std::string> all = {".gitignore",  "Livre.épub",  "Old",
                                        "Old/new.txt", "Old/old.txt", "Plan.DOCX",
                                        "README",      "notes.txt",   "report.pdf"};
  // The filter names the extensions to leave out. " PDF, .Docx " drops report.pdf and Plan.DOCX,
  // which gives 2. In "pdf," the empty part after the comma matches names without an extension, so
  // README and .gitignore go as well, which gives 3: the leading dot of .gitignore does not begin
  // an extension.
  const Case cases[] = {
      {"extensions with blanks and dots",
       [](auto& c) { c.extension_filters = " PDF, .Docx "; },
       {".gitignore", "Livre.épub", "Old", "Old/new.txt", "Old/old.txt", "README", "notes.txt"},
       2},
      {"a trailing comma leaves out names without extension",
       [](auto& c) { c.extension_filters = "pdf,"; },
       {"Livre.épub", "Old", "Old/new.txt", "Old/old.txt", "Plan.DOCX", "notes.txt"},
       3},
      {"letters beyond ASCII compare without regard to case",
       [](auto& c) { c.extension_filters = "ÉPUB"; },
       {".gitignore", "Old", "Old/new.txt", "Old/old.txt", "Plan.DOCX", "README", "notes.txt",
        "report.pdf"},
       1},
      {"a window keeps the old folder and its new file",
       [](auto& c) { c.date_from = "2024-01-01"; },
       {".gitignore", "Livre.épub", "Old", "Old/new.txt", "Plan.DOCX", "README", "notes.txt",
        "report.pdf"},
       0},
      {"a window that ends before the new files",
       [](auto& c) { c.date_to = "2023-12-31"; },
       {"Old", "Old/old.txt"},
       0},
      {"folders only",
       [](auto& c) { c.content_to_migrate = {"Folder Structure & Hierarchy"}; },
       {"Old"},
       0},
      {"neither files nor folders",
       [](auto& c) { c.content_to_migrate = {"Item Level Permissions"}; },
       {},
       0},
      {"all", [](auto&) {}, all, 0},
  };
  int n = 0;
  // A delta pass over the whole drive keeps to the filters as a walk of its folders does.
  for (const bool delta : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (delta ? ", delta" : ""));
      // The number runs on through both passes, from dest-1 to dest-16 for two times eight runs.
      // Each run gets an empty destination, so copies made by an earlier case cannot appear in its
      // list.
      const auto destination = "dest-" + std::to_string(++n);
      auto options = config();
      options.delta_migration = delta;
      c.set(options);
      const auto done = run("onedrive", options, {mapping("alice", destination)});
      std::vector<std::string> copied;
      for (const auto& [path, kind] : drive_tree(cloud.destination(), destination)) {
        copied.push_back(path);
      }
      EXPECT_EQ(copied, c.copied);
      const auto log = lines(done.report_ids[0]);
      EXPECT_EQ(count_with(log, "|Skipped|Excluded by extension filter"), c.excluded_entries);
      if (c.copied.empty()) {
        // When neither files nor folders are chosen the report must be empty as well: items that
        // were not asked for are not listed as skipped.
        EXPECT_EQ(log, std::vector<std::string>{});
      }
    }
  }
}

// The four runs share one destination and build on each other. A delta link lists only what
// changed since, and nothing changes at the source here, so a wider window has to start from a
// full listing to find 2024.txt and then 2019.txt.
TEST_F(DriveCopyTest, ADeltaPassKeepsToItsWindowAndAWiderWindowBringsTheRest) {
  {
    auto guard = cloud.lock();
    auto& drive = source_drive();
    drive.add_file("alice", "root", "2019.txt", Blob::bytes("2019"), "2019-06-01T00:00:00Z");
    const auto folder = drive.add_folder("alice", "root", "F", "2019-01-01T00:00:00Z");
    drive.add_file("alice", folder, "2022.txt", Blob::bytes("2022"), "2022-06-01T00:00:00Z");
    drive.add_file("alice", folder, "2024.txt", Blob::bytes("2024"), "2024-06-01T00:00:00Z");
  }
  // Reads the destination when it is called, so the same lambda gives the state after each run.
  const auto paths = [&] {
    std::vector<std::string> out;
    for (const auto& [path, kind] : destination_tree()) out.push_back(path);
    return out;
  };
  auto options = config();
  options.delta_migration = true;
  options.date_from = "2022-01-01";
  options.date_to = "2022-12-31";
  run("onedrive", options);
  // F itself dates from 2019, outside the window, but 2022.txt needs it as its parent.
  EXPECT_EQ(paths(), (std::vector<std::string>{"F", "F/2022.txt"}));

  // The same window goes on from its link: nothing changed, nothing listed again.
  cloud.log().clear();
  const auto again = run("onedrive", options);
  EXPECT_EQ(count_with(lines(again.report_ids[0]), "File|"), 0u);
  // at(0) throws when no delta request was sent at all, so that case fails the test too.
  EXPECT_NE(cloud.log().matching("graph", "GET", ".*/root/delta").at(0).query.find("token"),
            std::string::npos);

  options.date_to = "";
  run("onedrive", options);
  EXPECT_EQ(paths(), (std::vector<std::string>{"F", "F/2022.txt", "F/2024.txt"}));
  options.date_from = "";
  const auto all = run("onedrive", options);
  // With both bounds empty the whole source must be there, 2019.txt included, which no earlier
  // window let through.
  EXPECT_EQ(destination_tree(), source_tree());
  EXPECT_EQ(count_with(lines(all.report_ids[0]), "|Failed|"), 0u);
}

TEST_F(DriveCopyTest, FailuresAreEntriesAndNeverContent) {
  std::string denied;
  std::string unlisted;
  {
    auto guard = cloud.lock();
    auto& drive = source_drive();
    const auto a = drive.add_folder("alice", "root", "A");
    denied = drive.add_file("alice", a, "denied.txt", Blob::bytes("secret"));
    drive.add_file("alice", a, "broken.txt", Blob::bytes("broken"));
    drive.add_file("alice", a, "large.bin", Blob::generated(4'000'000, 5));
    // In a path ".." means the parent folder and an empty name leaves no last segment, so neither
    // can name a file at the destination. Both must end as report entries.
    drive.add_file("alice", a, "..", Blob::bytes("dots"));
    drive.add_file("alice", a, "", Blob::bytes("nameless"));
    unlisted = drive.add_folder("alice", "root", "Unlisted");
    drive.add_file("alice", unlisted, "hidden.txt", Blob::bytes("hidden"));
    const auto b = drive.add_folder("alice", "root", "B");
    drive.add_file("alice", b, "fine.txt", Blob::bytes("fine"));
  }
  cloud.faults().add(Fault::status(403).on("graph", "GET", ".*/items/" + denied + "/content"));
  // This fault fires once. denied.txt is refused by graph before it reaches the download host and
  // does not use it up, so broken.txt, the next file, meets it.
  cloud.faults().add(Fault::status(500).on("download", "GET", ".*").times(1));
  // At 4'000'000 bytes large.bin is the one file here that needs an upload session, so this fault
  // touches no other file.
  cloud.faults().add(Fault::status(500).on("upload", "PUT", ".*").times(-1));
  // Only the listing of the children fails. The folder itself is still created, which is why
  // "Unlisted" is among the expected paths without hidden.txt.
  cloud.faults().add(Fault::status(500).on("graph", "GET", ".*/items/" + unlisted + "/children"));
  auto options = config();
  options.concurrent_threads = "1";  // one copy at a time, so the faults meet known files

  const auto done = run("onedrive", options);
  const auto log = lines(done.report_ids[0]);
  EXPECT_TRUE(contains(log,
                       "File|denied.txt|Failed|Download failed: API Error 403 Forbidden: "
                       R"({"error":{"code":"injected","message":"Injected fault"}})"));
  EXPECT_TRUE(
      contains(log,
               "File|broken.txt|Failed|Download failed: API Error 500 Internal "
               R"(Server Error: {"error":{"code":"injected","message":"Injected fault"}})"));
  EXPECT_TRUE(contains(log, "File|large.bin|Failed|Chunk upload failed after retries"));
  EXPECT_TRUE(
      contains(log, "File|..|Failed|The name cannot be used as a file name at the destination"));
  EXPECT_TRUE(
      contains(log, "File||Failed|The name cannot be used as a file name at the destination"));
  EXPECT_EQ(
      count_with(
          log,
          "Folder|Unlisted|Failed|Could not list the folder's items at the source: API Error 500"),
      1u);
  // B was added after the failing items, so this line shows that their failures do not end the
  // run.
  EXPECT_TRUE(contains(log, "File|fine.txt|Migrated|"));
  // Nothing of a failed file reached the destination, and its upload session was deleted.
  const std::vector<std::string> copied = {"A", "B", "B/fine.txt", "Unlisted"};
  std::vector<std::string> paths;
  for (const auto& [path, kind] : destination_tree()) paths.push_back(path);
  EXPECT_EQ(paths, copied);
  // One DELETE, because large.bin alone had opened a session.
  EXPECT_EQ(cloud.log().count("upload", "DELETE", ".*"), 1u);
  expect_no_leaks();
}

TEST_F(DriveCopyTest, AnUploadSessionThatCannotBeDeletedIsAWarningBesideTheFailedFile) {
  {
    auto guard = cloud.lock();
    source_drive().add_file("alice", "root", "large.bin", Blob::generated(4'000'000, 6));
  }
  cloud.faults().add(Fault::status(500).on("upload", "PUT", ".*").times(-1));
  // The failing PUTs leave an unfinished session behind, and this fault makes its removal fail
  // too. The run must then report both problems.
  cloud.faults().add(Fault::status(500).on("upload", "DELETE", ".*"));

  const auto log = lines(run("onedrive", config()).report_ids[0]);
  const std::vector<std::string> entries = {
      "File|large.bin|Warning|The unfinished upload session could not be deleted: API Error 500 "
      R"(Internal Server Error: {"error":{"code":"injected","message":"Injected fault"}})",
      "File|large.bin|Failed|Chunk upload failed after retries"};
  std::vector<std::string> of_the_file;
  std::ranges::copy_if(log, std::back_inserter(of_the_file),
                       [](const std::string& line) { return line.starts_with("File|large.bin|"); });
  // Compares the file's lines as a whole and in order: first the warning, then the failure, and no
  // third line.
  EXPECT_EQ(of_the_file, entries);
  // The session's address is pre-authenticated: its DELETE is sent once, without a bearer.
  const auto deletes = cloud.log().matching("upload", "DELETE", ".*");
  // Must stop the test on any other count, since deletes[0] is read next.
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_FALSE(deletes[0].header("Authorization").has_value());
  EXPECT_TRUE(destination_tree().empty());
}

TEST_F(DriveCopyTest, AThrottledSimpleUploadIsSentAgainWithANewDownload) {
  {
    auto guard = cloud.lock();
    source_drive().add_file("alice", "root", "busy.txt", Blob::bytes("busy"));
    source_drive().add_file("alice", "root", "calm.txt", Blob::bytes("calm"));
  }
  cloud.faults().add(
      Fault::status(429).retry_after("7").on("graph", "PUT", ".*busy\\.txt:/content").times(-1));
  // This answer has no Retry-After, so the wait comes from the workload itself: 3 seconds, as the
  // list of waits shows. After two refusals the third PUT goes through.
  cloud.faults().add(Fault::status(429).on("graph", "PUT", ".*calm\\.txt:/content").times(2));
  auto options = config();
  // With one copy at a time the waits of busy.txt all come before those of calm.txt. More threads
  // could mix them and break the comparison of the list.
  options.concurrent_threads = "1";
  const auto done = run("onedrive", options);
  const auto log = lines(done.report_ids[0]);
  EXPECT_TRUE(contains(log, "File|busy.txt|Failed|Status 429"));
  EXPECT_TRUE(contains(log, "File|calm.txt|Migrated|"));
  // The first try and five more, after which the file is given up.
  EXPECT_EQ(cloud.log().count("graph", "PUT", ".*busy\\.txt:/content"), 6u);
  // Every try downloads the file again: six times for busy.txt and three times for calm.txt.
  EXPECT_EQ(cloud.log().count("download", "GET", ".*"), 6u + 3u);
  // Six tries have five waits between them, each as long as the Retry-After of 7 seconds, and no
  // wait follows the last refusal. The two waits of 3 seconds belong to calm.txt.
  const std::vector<std::chrono::milliseconds> waits = {
      std::chrono::seconds(7), std::chrono::seconds(7), std::chrono::seconds(7),
      std::chrono::seconds(7), std::chrono::seconds(7), std::chrono::seconds(3),
      std::chrono::seconds(3)};
  EXPECT_EQ(sleeper.waits(), waits);
  EXPECT_EQ(destination_tree().size(), 1u);
}

TEST_F(DriveCopyTest, TheErrorThresholdEndsTheFoldersAfterIt) {
  {
    auto guard = cloud.lock();
    auto& drive = source_drive();
    const auto a = drive.add_folder("alice", "root", "A");
    drive.add_file("alice", a, "one.txt", Blob::bytes("1"));
    drive.add_file("alice", a, "two.txt", Blob::bytes("2"));
    const auto b = drive.add_folder("alice", "root", "B");
    drive.add_file("alice", b, "late.txt", Blob::bytes("late"));
  }
  // The fault ends after the two files of A. A download of late.txt would succeed, so its absence
  // at the end comes from the threshold and not from the fault.
  cloud.faults().add(Fault::status(404).on("download", "GET", ".*").times(2));
  auto options = config();
  options.error_threshold = "2";
  const auto done = run("onedrive", options);
  const auto log = lines(done.report_ids[0]);
  EXPECT_EQ(count_with(log, "|Failed|Download failed"), 2u);
  // The folder B is still expected as migrated. What the threshold holds back is the file in it,
  // checked below.
  EXPECT_TRUE(contains(log, "Folder|B|Migrated|"));
  EXPECT_TRUE(contains(log,
                       "OneDrive/SharePoint|Error Threshold|Failed|Migration Aborted: Error "
                       "threshold of 2 reached."));
  EXPECT_FALSE(destination_tree().contains("B/late.txt"));
}

TEST_F(DriveCopyTest, DeltaRoundsPlaceItemsByParentAndCopyOnlyChanges) {
  std::string changed;
  std::string removed;
  std::string folder;
  {
    auto guard = cloud.lock();
    auto& drive = source_drive();
    changed = drive.add_file("alice", "root", "a.txt", Blob::bytes("first"));
    folder = drive.add_folder("alice", "root", "F");
    removed = drive.add_file("alice", folder, "f1.txt", Blob::bytes("one"));
    const auto g = drive.add_folder("alice", folder, "G");
    drive.add_file("alice", g, "g.txt", Blob::generated(3'276'801, 7));
    drive.add_item("alice", g, "Notebook", DriveItemKind::package);
    // A later change of the folders puts them after their children in the delta listing.
    drive.rename(g, "G");
    // The new name equals the old one, so the paths stay as they were and only the order of the
    // listing changes: f1.txt now comes before F.
    drive.rename(folder, "F");
  }
  auto options = config();
  options.delta_migration = true;

  const auto first = run("onedrive", options);
  EXPECT_EQ(destination_tree(), source_tree());
  auto log = lines(first.report_ids[0]);
  // Exactly one line, although F is met twice: when it is looked up for a child and again in the
  // listing.
  EXPECT_EQ(count_with(log, "Folder|F|Migrated|"), 1u);
  EXPECT_EQ(count_with(log, "Folder|G|Migrated|"), 1u);
  EXPECT_TRUE(
      contains(log, "Item|Notebook|Skipped|Not copied: a package such as a OneNote notebook"));
  EXPECT_EQ(count_with(log, "|Failed|"), 0u) << ::testing::PrintToString(log);
  // The delta listing is the whole drive: no folder of the source is listed on its own, and a
  // folder that comes after its files is looked up when the first of them arrives.
  EXPECT_EQ(cloud.log().count("graph", "GET", "/v1\\.0/users/alice/drive/root/delta"), 1u);
  // Has to be counted before the copy to carol below, which walks the folders and so lists their
  // children.
  EXPECT_EQ(cloud.log().count("graph", "GET", "/v1\\.0/users/alice/drive/.*/children"), 0u);
  // f1.txt and G both have F as their parent, yet it is asked for only once.
  EXPECT_EQ(cloud.log().count("graph", "GET", "/v1\\.0/users/alice/drive/items/" + folder), 1u);
  // The same tree as a copy that walks the folders.
  run("onedrive", config(), {mapping("alice", "carol")});
  EXPECT_EQ(drive_tree(cloud.destination(), "carol"), destination_tree());

  {
    auto guard = cloud.lock();
    auto& drive = source_drive();
    drive.add_file("alice", folder, "new.txt", Blob::bytes("new"));
    drive.replace_content(changed, Blob::bytes("second, longer"));
    drive.remove(removed);
  }
  // The lambda is called at once, before the second run. It takes f1.txt from the copy the first
  // run made, because the source no longer has that file.
  const auto expected = [&] {
    auto tree = source_tree();
    tree["F/f1.txt"] = destination_tree().at("F/f1.txt");  // removals are not carried over
    return tree;
  }();
  cloud.log().clear();
  const auto second = run("onedrive", options);
  EXPECT_EQ(destination_tree(), expected);
  log = lines(second.report_ids[0]);
  EXPECT_TRUE(contains(log, "File|new.txt|Migrated|"));
  EXPECT_TRUE(contains(log, "File|a.txt|Migrated|"));
  EXPECT_TRUE(contains(log,
                       "Item|f1.txt|Skipped|Removed at the source; the copy at the "
                       "destination is kept"));
  EXPECT_FALSE(contains(log, "File|g.txt|Migrated|"));
  // g.txt is the only file large enough for a session, so a count of 0 also shows that it was not
  // sent again.
  EXPECT_EQ(cloud.log().count("graph", "POST", ".*createUploadSession"), 0u);
  EXPECT_EQ(cloud.log().count("graph", "GET", "/v1\\.0/users/alice/drive/root/delta"), 1u);

  // Nothing changed since: the third round copies nothing.
  cloud.log().clear();
  const auto third = run("onedrive", options);
  // "File|" matches a line of any status, so even a file reported as skipped would fail this.
  EXPECT_EQ(count_with(lines(third.report_ids[0]), "File|"), 0u);
  EXPECT_EQ(cloud.log().count("graph", "PUT", ".*"), 0u);
  expect_no_leaks();
}

TEST_F(DriveCopyTest, ADeltaRoundThatFailsAFileKeepsItsLinkForTheNextRound) {
  std::string file;
  {
    auto guard = cloud.lock();
    file = source_drive().add_file("alice", "root", "flaky.txt", Blob::bytes("flaky"));
  }
  auto options = config();
  options.delta_migration = true;
  // The fault is spent in the first run, so the second one can read the file.
  cloud.faults().add(Fault::status(500).on("graph", "GET", ".*/items/" + file + "/content"));
  const auto first = run("onedrive", options);
  EXPECT_EQ(count_with(lines(first.report_ids[0]), "File|flaky.txt|Failed|"), 1u);
  EXPECT_TRUE(destination_tree().empty());

  // The failed file comes again in the next round, from the same starting point.
  const auto second = run("onedrive", options);
  // flaky.txt does not change between the runs. Had the first run moved on to a new link, the file
  // would not be listed again and this line would be missing.
  EXPECT_TRUE(contains(lines(second.report_ids[0]), "File|flaky.txt|Migrated|"));
  EXPECT_EQ(destination_tree(), source_tree());
}

}  // namespace
}  // namespace halvora::testing
