// The halvora program as a user runs it, one or two processes on one data directory: what
// reaches the disk, and when.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "served_halvora.hpp"
#include "temp_dir.hpp"

namespace halvora {
namespace {

using nlohmann::json;

// Holds the write time beside the bytes, so a file rewritten with the same content still counts as
// changed.
struct FileState {
  std::string content;
  std::filesystem::file_time_type written;
  friend bool operator==(const FileState&, const FileState&) = default;
};

// Takes a snapshot of everything below `dir`, keyed by relative path such as
// "migration_reports.json". Two snapshots are equal only if no entry was added, removed or written
// in between. Subdirectories get an entry too.
std::map<std::string, FileState> files_in(const std::filesystem::path& dir) {
  std::map<std::string, FileState> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    // An empty file inserts nothing and sets the fail bit of `content`. That does no harm, since
    // the stream is new for each entry and `str()` still returns the empty text.
    content << in.rdbuf();
    files[entry.path().lexically_relative(dir).string()] = {content.str(),
                                                           entry.last_write_time()};
  }
  return files;
}

json reports_of(const testing::ServedHalvora& halvora) {
  const auto [status, reports] = halvora.call("get_migration_reports");
  // The status has to be checked here: without an answer the body is JSON null, whose size is 0,
  // and a test expecting no reports would pass. ASSERT cannot be used, as it returns without a
  // value.
  EXPECT_EQ(status, 200);
  return reports;
}

// Builds complete arguments for `start_migration` with as many mappings as asked for. The settings
// fall into texts, lists and one flag.
json run_args(std::size_t mapping_count) {
  json config = json::object();
  for (const char* key :
       {"folderExclusions", "dateFrom", "dateTo", "modifiedDateFilter", "versionHistory",
        "extensionFilters", "concurrentThreads", "errorThreshold"}) {
    config[key] = "";
  }
  for (const char* key : {"itemsToMigrate", "processingOptions", "contentToMigrate"}) {
    config[key] = json::array();
  }
  config["deltaMigration"] = false;
  // One credential serves both sides. Runs of this workload complete with it although these tests
  // start no fake cloud.
  const json credential = {{"type", "ClientSecret"}, {"tenant_id", "t"}, {"client_id", "c"},
                           {"client_secret", "s"},   {"token", ""},      {"expires_at", 0}};
  json mappings = json::array();
  for (std::size_t i = 0; i < mapping_count; ++i) {
    const auto n = std::to_string(i);
    mappings.push_back({{"source_id", "s" + n},
                        {"source_email", "user" + n + "@source.example"},
                        {"dest_id", "d" + n},
                        {"dest_email", "user" + n + "@dest.example"}});
  }
  // A workload without a migrator: each mapping logs one item and completes at once.
  return {{"workload", "power_automate"}, {"mappings", mappings},   {"config", config},
          {"sourceAuth", credential},     {"destAuth", credential}, {"sourceIsPersonal", false},
          {"destIsPersonal", false}};
}

// Shows that the answer to `start_migration` comes after the write: whoever has received it can
// rely on the reports being in the data directory.
TEST(ServedProcess, ARunThatHasAnsweredIsOnDiskWhateverHappensNext) {
  testing::TempDir data;
  constexpr std::size_t k_mappings = 30;
  {
    testing::ServedHalvora halvora(data.path());
    halvora.wait_until_serving();
    // Returns only when all mappings are through, so the kill cannot hit the run halfway.
    const auto [status, answer] = halvora.call("start_migration", run_args(k_mappings));
    // Comes straight after the answer, before anything is checked, to leave the program no time
    // for a late write.
    halvora.kill_at_once();
    ASSERT_EQ(status, 200) << answer;
    // SIGKILL cannot be caught, so no code of an orderly exit ran. Waiting also makes sure the
    // process is gone before the next one opens the directory.
    EXPECT_EQ(halvora.wait().kind, base::ExitStatus::Kind::signalled);
  }
  testing::ServedHalvora restarted(data.path());
  restarted.wait_until_serving();
  // The new process knows of the run only what it read from disk.
  const auto reports = reports_of(restarted);
  ASSERT_EQ(reports.size(), k_mappings);
  for (const auto& report : reports) {
    SCOPED_TRACE(report["mapping"].get<std::string>());
    EXPECT_EQ(report["status"], "Completed");
    // The single entry is the one the run logs for a workload without a handler.
    EXPECT_EQ(report["logs"].size(), 1u);
  }
}

TEST(ServedProcess, ASecondInstanceOnTheSameDataDirectoryEndsAndChangesNothing) {
  testing::TempDir data;
  testing::ServedHalvora first(data.path());
  first.wait_until_serving();
  const auto [created, id] =
      first.call("create_custom_migration_report", {{"workload", "powerbi"}, {"mapping", "first"}});
  ASSERT_EQ(created, 200);
  // A completed report is written into the file whole, so nothing is left open that could change
  // the directory after the snapshot below.
  ASSERT_EQ(
      first.call("complete_custom_migration_report", {{"reportId", id}, {"status", "Completed"}})
          .first,
      200);
  const auto before = files_in(data.path());
  ASSERT_TRUE(before.contains("migration_reports.json"));

  testing::ServedHalvora second(data.path());
  // Waits for the end and not for serving: this instance never prints an address to wait for.
  const auto ended = second.wait();
  EXPECT_EQ(ended.kind, base::ExitStatus::Kind::exited);
  // A value of its own, so the refusal can be told from the 0 of an orderly exit.
  EXPECT_EQ(ended.value, 101);
  const auto said = second.console().all();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "Another Halvora is already using the data directory " +
                             data.path().string() +
                             ". Close it first, or set HALVORA_DATA_DIR to another directory.");
  // The first instance is still running. Since write times are compared too, even a rewrite with
  // the same bytes would be noticed.
  EXPECT_EQ(files_in(data.path()), before);
  // The first instance goes on serving undisturbed.
  EXPECT_EQ(reports_of(first).size(), 1u);

  // Another directory is no obstacle, and the directory is free again once the first has ended.
  testing::TempDir other;
  testing::ServedHalvora beside(other.path());
  beside.wait_until_serving();
  EXPECT_EQ(reports_of(beside).size(), 0u);
  first.call("exit_app");
  // The wait matters: the next instance may start only after this one has let go of the directory.
  EXPECT_EQ(first.wait().value, 0);
  // The lock file itself stays behind after an orderly exit, so what keeps a second instance out
  // is a running process that holds it, not the presence of the file.
  testing::ServedHalvora next(data.path());
  next.wait_until_serving();
  const auto reports = reports_of(next);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["id"], id);
}

TEST(ServedProcess, AStopSignalEndsTheProgramAsExitAppDoes) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // A new directory for each signal, so the restarted program must find exactly one report.
    testing::TempDir data;
    std::string id;
    {
      testing::ServedHalvora halvora(data.path());
      halvora.wait_until_serving();
      const auto [created, report_id] = halvora.call(
          "create_custom_migration_report", {{"workload", "powerbi"}, {"mapping", "signalled"}});
      ASSERT_EQ(created, 200);
      id = report_id.get<std::string>();
      // The report is still open at this moment, so the program has to end in good order with
      // unfinished work.
      halvora.send_signal(signal);
      const auto ended = halvora.wait();
      // The default action of both signals would end the process as signalled. Having exited with
      // 0 shows that the program handled the signal and left by itself.
      EXPECT_EQ(ended.kind, base::ExitStatus::Kind::exited);
      EXPECT_EQ(ended.value, 0);
    }
    testing::ServedHalvora restarted(data.path());
    restarted.wait_until_serving();
    const auto reports = reports_of(restarted);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["id"], id);
  }
}

// Leaves one open and one completed report behind and kills the program, so the next start has to
// tell them apart.
TEST(ServedProcess, AReportCutShortByTheEndOfTheProcessIsInterruptedAtTheNextStart) {
  testing::TempDir data;
  std::string cut_short;
  {
    testing::ServedHalvora halvora(data.path());
    halvora.wait_until_serving();
    cut_short = halvora
                    .call("create_custom_migration_report",
                          {{"workload", "powerbi"}, {"mapping", "cut short"}})
                    .second;
    halvora.call("log_custom_migration_item", {{"reportId", cut_short},
                                               {"itemType", "Report"},
                                               {"itemName", "Sales"},
                                               {"status", "Migrated"}});
    // This report is completed before the kill and must come back unchanged.
    const auto done =
        halvora
            .call("create_custom_migration_report", {{"workload", "powerbi"}, {"mapping", "done"}})
            .second;
    halvora.call("complete_custom_migration_report", {{"reportId", done}, {"status", "Completed"}});
    halvora.kill_at_once();
    // The process must be gone before another is started on its directory.
    halvora.wait();
  }
  testing::ServedHalvora restarted(data.path());
  restarted.wait_until_serving();
  const auto reports = reports_of(restarted);
  ASSERT_EQ(reports.size(), 2u);
  // Reports keep the order in which they were created, so index 0 is the one cut short.
  EXPECT_EQ(reports[0]["id"], cut_short);
  EXPECT_EQ(reports[0]["status"], "Interrupted");
  // One entry for the item logged before the kill and one added at the restart.
  ASSERT_EQ(reports[0]["logs"].size(), 2u);
  EXPECT_EQ(reports[0]["logs"][0]["item_name"], "Sales");
  const auto& notice = reports[0]["logs"][1];
  EXPECT_EQ(notice["item_type"], "Run");
  // The notice takes the mapping's text as its item name.
  EXPECT_EQ(notice["item_name"], "cut short");
  EXPECT_EQ(notice["status"], "Warning");
  EXPECT_EQ(notice["error_message"], "The application stopped before the run ended.");
  // The notice is not counted: there are two log entries but only one item.
  EXPECT_EQ(reports[0]["items_count"], 1);
  EXPECT_EQ(reports[1]["status"], "Completed");
  EXPECT_EQ(reports[1]["logs"].size(), 0u);
  // The file says so too: the mark is not made again at the next start.
  std::ifstream in(data.path() / "migration_reports.json");
  // Read while the restarted program is still running, so the mark reached the file without
  // waiting for an exit.
  EXPECT_EQ(json::parse(in)[0]["status"], "Interrupted");
}

// Puts obstacles where the program expects its files. It has to start, run a migration and exit
// normally each time, and say truthfully whether it can save.
TEST(ServedProcess, FilesThatCannotBeReadOrWrittenLeaveTheProgramRunning) {
  struct Case {
    std::string label;
    std::function<void(const std::filesystem::path& data)> prepare;
    std::string_view data_dir_name;
    // Whether reports can still be saved after the obstacle is dealt with. It can when only one
    // file is in the way, not when the directory itself cannot be used.
    bool saving;
    std::string_view set_aside;  // a file of the data directory found unreadable
  };
  const Case cases[] = {
      {"the report list is a directory",
       [](const auto& data) {
         // The inner directory makes the obstacle non-empty, so removing it as if it were a single
         // file would fail.
         std::filesystem::create_directories(data / "migration_reports.json" / "inner");
       },
       "data", true, "migration_reports.json"},
      {"the delta links are a directory",
       [](const auto& data) { std::filesystem::create_directories(data / "delta_tokens.json"); },
       "data", true, "delta_tokens.json"},
      {"the data directory is a file",
       [](const auto& data) {
         // Creates the parent only, because the last part of the path is to become a file.
         std::filesystem::create_directories(data.parent_path());
         std::ofstream(data) << "a file";
       },
       "data", false, ""},
      {"the data directory is under a file",
       [](const auto& data) {
         // Here the parent of the data directory becomes the file, so the directory two levels up
         // is the one that must exist. No directory can be created below a file.
         std::filesystem::create_directories(data.parent_path().parent_path());
         std::ofstream(data.parent_path()) << "a file";
       },
       "file/data", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir scratch;
    const auto data = scratch.path() / c.data_dir_name;
    // Has to happen before the start, since the program looks at its directory as it comes up.
    c.prepare(data);
    testing::ServedHalvora halvora(data);
    halvora.wait_until_serving();
    EXPECT_EQ(reports_of(halvora).size(), 0u);
    // The run succeeds even when nothing can be saved; a failed write is not an error of the
    // command.
    const auto [status, answer] = halvora.call("start_migration", run_args(1));
    EXPECT_EQ(status, 200) << answer;
    EXPECT_EQ(reports_of(halvora).size(), 1u);  // kept in memory at least
    const auto [asked, save_status] = halvora.call("get_report_save_status");
    ASSERT_EQ(asked, 200);
    EXPECT_EQ(save_status["saving"], c.saving) << save_status;
    // The two fields go together: a problem is given exactly when saving is false.
    EXPECT_EQ(save_status["problem"].is_null(), c.saving) << save_status;
    // Only the cases that name a file get here. In the others `data` is no directory, and
    // iterating over it would throw.
    if (!c.set_aside.empty()) {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(data)) {
        names.push_back(entry.path().filename().string());
      }
      // An obstacle is renamed, not deleted. The check stops at ".unreadable-" and leaves what
      // follows it open.
      EXPECT_TRUE(std::ranges::any_of(names, [&](const std::string& name) {
        return name.starts_with(std::string(c.set_aside) + ".unreadable-");
      })) << ::testing::PrintToString(names);
    }
    halvora.call("exit_app");
    EXPECT_EQ(halvora.wait().value, 0);
  }
}

TEST(ServedProcess, TheDataDirectoryAndItsFilesAreTheUsersAlone) {
  using std::filesystem::perms;
  struct Case {
    std::string label;
    std::optional<perms> existing;  // the mode of a directory made before the start
    std::size_t notices;            // lines on the console that say the mode was narrowed
  };
  // The second mode is 0755: 0700 for the owner, 0050 for the group and 0005 for others. It is the
  // only one that is narrowed, and the only one announced.
  const Case cases[] = {
      {"a new directory", std::nullopt, 0},
      {"an existing directory open to others",
       perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
           perms::others_exec,
       1},
      {"an existing directory of the owner alone", perms::owner_all, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir scratch;
    // Two levels, neither of which exists in the first case, so the program must create the parent
    // as well.
    const auto data = scratch.path() / "new" / "data";
    if (c.existing) {
      std::filesystem::create_directories(data);
      // Set explicitly, because the mode of a newly created directory depends on the umask of the
      // test process.
      std::filesystem::permissions(data, *c.existing);
    }
    testing::ServedHalvora halvora(data);
    halvora.wait_until_serving();
    // The run makes sure the report file exists before its mode is looked at.
    ASSERT_EQ(halvora.call("start_migration", run_args(1)).first, 200);
    // Mode 0600: the files can be read and written by the owner and are not executable.
    const perms owner_rw = perms::owner_read | perms::owner_write;
    EXPECT_EQ(std::filesystem::status(data).permissions(), perms::owner_all);
    EXPECT_EQ(std::filesystem::status(data / "migration_reports.json").permissions(), owner_rw);
    EXPECT_EQ(std::filesystem::status(data / "halvora.lock").permissions(), owner_rw);
    const auto said = halvora.console().all();
    // Lines are counted so that a notice printed twice fails as much as a missing one. Zero is
    // expected where there was nothing to narrow.
    EXPECT_EQ(std::ranges::count_if(said,
                                    [](const std::string& line) {
                                      return line.find(
                                                 "was open to other users (mode 0755); it "
                                                 "is now the owner's alone (mode 0700)") !=
                                             std::string::npos;
                                    }),
              static_cast<std::ptrdiff_t>(c.notices))
        << ::testing::PrintToString(said);
    halvora.call("exit_app");
    EXPECT_EQ(halvora.wait().value, 0);
  }
}

// Kills the program after different kinds of change and compares what the next start finds with
// what had been answered.
TEST(ServedProcess, EveryAnsweredReportChangeIsOnDiskWhenTheProcessIsKilledRightAfter) {
  struct Case {
    std::string label;
    int items;  // logged after the report is created
    // Without a value the report is left open, and the restart has to mark it interrupted.
    std::optional<std::string> completed_as;
  };
  const Case cases[] = {
      {"a created report", 0, std::nullopt},
      {"items logged one after the other", 20, std::nullopt},
      {"a completed report", 3, "Completed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir data;
    std::string id;
    {
      testing::ServedHalvora halvora(data.path());
      halvora.wait_until_serving();
      const auto [created, answer] = halvora.call("create_custom_migration_report",
                                                  {{"workload", "powerbi"}, {"mapping", c.label}});
      ASSERT_EQ(created, 200);
      id = answer.get<std::string>();
      // Each item is sent only after the one before it was answered, so by the promise tested here
      // all of them must survive the kill.
      for (int i = 0; i < c.items; ++i) {
        ASSERT_EQ(halvora
                      .call("log_custom_migration_item", {{"reportId", id},
                                                          {"itemType", "Report"},
                                                          {"itemName", std::to_string(i)},
                                                          {"status", "Migrated"}})
                      .first,
                  200);
      }
      if (c.completed_as) {
        ASSERT_EQ(halvora
                      .call("complete_custom_migration_report",
                            {{"reportId", id}, {"status", *c.completed_as}})
                      .first,
                  200);
      }
      // No orderly exit follows the last answer, so whatever is found later was written before it.
      halvora.kill_at_once();
      EXPECT_EQ(halvora.wait().kind, base::ExitStatus::Kind::signalled);
    }
    // A report still going lives in the journal; a completed one was written into the file whole.
    EXPECT_EQ(std::filesystem::exists(data.path() / "migration_reports.json.journal"),
              !c.completed_as);
    // The journal is looked at before this start, because a later start can fold it into the
    // report file and remove it.
    testing::ServedHalvora restarted(data.path());
    restarted.wait_until_serving();
    const auto reports = reports_of(restarted);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["id"], id);
    EXPECT_EQ(reports[0]["status"], c.completed_as.value_or("Interrupted"));
    EXPECT_EQ(reports[0]["items_count"], c.items);
    const auto& logs = reports[0]["logs"];
    // An open report gains one notice at the restart: 20 items give 21 entries and none gives 1.
    // The completed report keeps its 3.
    ASSERT_EQ(logs.size(), static_cast<std::size_t>(c.items) + (c.completed_as ? 0 : 1));
    // The items come back in the order in which they were logged.
    for (int i = 0; i < c.items; ++i) EXPECT_EQ(logs[i]["item_name"], std::to_string(i));
  }
}

// Checks both sides of the cleanup: leftovers of the program's own naming go, while names that
// only resemble them stay.
TEST(ServedProcess, TemporariesThatAKilledProcessLeftAreRemovedAtStart) {
  testing::TempDir data;
  const auto put = [&](const std::string& name, const std::string& content) {
    std::ofstream(data.path() / name, std::ios::binary) << content;
  };
  // A valid but empty list, so a report served later can only have come from the journal.
  put("migration_reports.json", "[]");
  // A journal with a change not yet folded into the file is no temporary.
  put("migration_reports.json.journal",
      R"({"head":{"id":"kept","workload":"powerbi","mapping":"m","source_type":"Local System",)"
      R"("dest_type":"Power BI API","config":null,"items_count":0,"data_size":"0 MB",)"
      R"("status":"Completed","duration":"0m 3s","logs":[]}})"
      "\n");
  // A temporary's name is that of the file, then ".tmp-" and eight hexadecimal digits. The content
  // breaks off in the middle, as after a kill during a write.
  put("migration_reports.json.tmp-1a2b3c4d", "[{\"half");
  // Removed although the file it belongs to does not exist.
  put("delta_tokens.json.tmp-0f0f0f0f", "{");
  // Not of our naming: kept.
  put("notes.tmp-keep", "mine");
  // One digit too many. A comparison that looked only at the start of the name would delete it.
  put("migration_reports.json.tmp-1a2b3c4d5", "nine digits");
  // Eight characters, but "g" is not a hexadecimal digit.
  put("migration_reports.json.tmp-1a2b3c4g", "not hexadecimal");
  // The ending fits, but this is a directory and its name does not begin with one of the program's
  // files.
  std::filesystem::create_directories(data.path() / "folder.tmp-aaaaaaaa");
  {
    testing::ServedHalvora halvora(data.path());
    halvora.wait_until_serving();
    const auto reports = reports_of(halvora);
    ASSERT_EQ(reports.size(), 1u);
    // The journal was read in and not swept away with the temporaries.
    EXPECT_EQ(reports[0]["id"], "kept");
    halvora.call("exit_app");
    EXPECT_EQ(halvora.wait().value, 0);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(data.path())) {
    names.push_back(entry.path().filename().string());
  }
  // The order of a directory listing is unspecified, so the names are sorted before they are
  // compared.
  std::ranges::sort(names);
  // The list is exact. The journal is missing because its change is now in the report file, and
  // the lock file remains after the exit.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "folder.tmp-aaaaaaaa", "halvora.lock", "migration_reports.json",
                       "migration_reports.json.tmp-1a2b3c4d5",
                       "migration_reports.json.tmp-1a2b3c4g", "notes.tmp-keep"}));
}

TEST(ServedProcess, ServingLoadsNoWindowLibraries) {
  testing::TempDir data;
  testing::ServedHalvora halvora(data.path());
  // Libraries loaded on the way to serving are mapped only by then; reading earlier could miss
  // them.
  halvora.wait_until_serving();
  // Linux lists every file mapped into a process here. The pid is right because the shell replaces
  // itself with the program through `exec` and keeps its number.
  std::ifstream maps("/proc/" + std::to_string(halvora.pid()) + "/maps");
  std::ostringstream read;
  read << maps.rdbuf();
  const std::string mapped = read.str();
  // Guards the checks below: if the list could not be read or belonged to another process, it
  // would hold none of the names and they would pass for nothing.
  ASSERT_NE(mapped.find("libcurl"), std::string::npos);
  // Parts of file names, so they match whatever version follows them.
  for (const auto* library : {"halvora_window", "libgtk-3", "libwebkit2gtk"}) {
    EXPECT_EQ(mapped.find(library), std::string::npos) << library;
  }
}

}  // namespace
}  // namespace halvora
