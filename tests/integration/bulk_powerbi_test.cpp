// The Power BI bulk export and import as background tasks against the fake Power BI: the files
// in the chosen folder are the source's reports byte for byte, the destination's reports are the
// imported files, and the task's report and events tell each item's outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "cloud_fixture.hpp"
#include "halvora/engine/report_file.hpp"
#include "halvora/export/bulk_tasks.hpp"
#include "powerbi_store.hpp"
#include "recording_event_sink.hpp"
#include "temp_dir.hpp"

namespace halvora::exports {
namespace {

// Binary mode keeps the bytes unchanged on every platform. A file that cannot be opened yields an
// empty string, just as an empty file does, so the caller's comparison has to reveal it.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Puts the four-byte ZIP signature before the body, which is what sets these files apart from
// "Broken.pbix" in the import test. The explicit length takes exactly those four bytes.
std::string pbix(const std::string& body) { return std::string("PK\x03\x04", 4) + body; }

// Members are built from top to bottom: dir and report_sleeper exist before reports uses them, and
// tasks comes last because it is given events and reports. Destruction runs the other way, so
// tasks goes first.
class BulkPowerBiTest : public testing::CloudTest {
 protected:
  // Starts the export and blocks until the background work is over, so a test can read the report,
  // the events and the folder straight away. A refused call comes back as the error in the result
  // instead of a report id.
  Result<nlohmann::ordered_json> run_export(const std::string& save_dir) {
    auto id = tasks.export_powerbi_reports(base::CommandArgs(
        {{"sourceAuth", testing::source_auth_json()}, {"saveDir", save_dir}}, "bulk"));
    tasks.wait_idle();
    return id;
  }
  // The import's counterpart of run_export: it also returns after wait_idle, so publishing polls
  // and report updates are finished by then.
  Result<nlohmann::ordered_json> run_import(const std::vector<std::string>& paths) {
    auto id = tasks.import_powerbi_reports(base::CommandArgs(
        {{"destAuth", testing::destination_auth_json()}, {"filePaths", paths}}, "bulk"));
    tasks.wait_idle();
    return id;
  }
  // Returns a copy. An unknown id records a non-fatal failure and gives a default report, because
  // GoogleTest's ASSERT macros cannot be used in a function that returns a value.
  engine::MigrationReport report(const std::string& id) const {
    for (auto& report : reports->reports_with_live_durations()) {
      if (report.id == id) return report;
    }
    ADD_FAILURE() << "no report " << id;
    return {};
  }
  // (status, error) of each entry, in order.
  static std::vector<std::pair<std::string, std::string>> outcomes(
      const engine::MigrationReport& report) {
    // The first string joins name and status and the second is the error text, as in {"Gone:
    // Failed", "HTTP 404 Not Found"}. An entry without an error gives an empty second string.
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& entry : report.logs) {
      list.emplace_back(entry.item_name + ": " + entry.status, entry.error_message.value_or(""));
    }
    return list;
  }
  // Gives the payloads as nlohmann::json, which sorts its keys, so the order of members cannot be
  // checked through this list. A test that cares about order compares the raw payload.
  std::vector<nlohmann::json> progress_events() const {
    std::vector<nlohmann::json> list;
    for (const auto& event : events.events_named("migration-progress")) {
      list.push_back(event.json());
    }
    return list;
  }
  void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the method returns. An existing file is truncated first.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Holds the report file. It is kept apart from folder so that listings of folder show just the
  // report files that a test put there or exported.
  testing::TempDir dir;
  testing::TempDir folder;
  // The report store gets a sleeper of its own, so its pauses do not appear in sleeper.waits(),
  // which the tests compare with exact values.
  testing::RecordingSleeper report_sleeper;
  std::shared_ptr<engine::ReportStore> reports = std::make_shared<engine::ReportStore>(
      dir.path() / engine::k_reports_file_name, std::vector<engine::MigrationReport>{}, clock,
      report_sleeper);
  testing::RecordingEventSink events;
  PowerBiBulkTasks tasks{BulkServices{events, reports, settings, clock, sleeper}};
};

TEST_F(BulkPowerBiTest, ExportWritesEveryReportIntoTheFolderUnderANameThatStaysThere) {
  // One hundred characters longer than the 200 that the expected file name keeps.
  const std::string long_name(300, 'a');
  {
    // The lock lives in this inner block, so it is released before the export begins its requests.
    auto guard = cloud.lock();
    auto& store = cloud.source().state<fake::PowerBiStore>();
    // This name and the third one differ, but both become "Q1_Q2_ Sales-EU" once their separators
    // are replaced. The later one therefore needs a " (2)" to avoid overwriting the earlier file.
    store.add_report(cloud.source(), "Q1/Q2: Sales-EU", fake::Blob::bytes(pbix("one")));
    store.add_report(cloud.source(), "../../etc/passwd", fake::Blob::bytes(pbix("two")));
    store.add_report(cloud.source(), "Q1:Q2? Sales-EU", fake::Blob::bytes(pbix("three")));
    store.add_report(cloud.source(), long_name, fake::Blob::bytes(pbix("four")));
    // "con" is a reserved device name on Windows, with or without an extension, which is why the
    // expected file is "con_.pbix".
    store.add_report(cloud.source(), "con", fake::Blob::bytes(pbix("five")));
    // Added to the collection directly, without content: the listing shows this report, but
    // exporting it answers 404. It comes last, so the five reports before it show that they were
    // written regardless.
    cloud.source().collection("powerbi_reports").add({{"id", "report-9"}, {"name", "Gone"}});
  }
  // A file of an earlier run is replaced.
  write_file(folder.path() / "con_.pbix", "earlier run");

  const auto id = run_export(folder.path().string());
  ASSERT_TRUE(id.has_value()) << id.error();
  const auto done = report(*id);
  EXPECT_EQ(done.workload, "Power BI Export");
  EXPECT_EQ(done.mapping, "Source \xE2\x9E\x94 Local (" + folder.path().string() + ")");
  EXPECT_EQ(done.status, "Completed");
  EXPECT_EQ(done.items_count, 6u);
  // The size text is still the placeholder after the task has completed.
  EXPECT_EQ(done.data_size, "Calculating...");
  EXPECT_EQ(outcomes(done), (std::vector<std::pair<std::string, std::string>>{
                                {"Q1/Q2: Sales-EU: Migrated", ""},
                                {"../../etc/passwd: Migrated", ""},
                                {"Q1:Q2? Sales-EU: Migrated", ""},
                                {long_name + ": Migrated", ""},
                                {"con: Migrated", ""},
                                {"Gone: Failed", "HTTP 404 Not Found"},
                            }));

  // The cut applies to the name before the extension is added: 300 characters become 200, and the
  // file name with ".pbix" has 205.
  const std::string cut(200, 'a');
  // In "../../etc/passwd" each of the six leading characters becomes an underscore and so does the
  // later slash, giving "______etc_passwd". "Gone" has no entry, since a failed export must not
  // leave a file.
  const std::map<std::string, std::string> expected = {
      {"Q1_Q2_ Sales-EU.pbix", pbix("one")},
      {"______etc_passwd.pbix", pbix("two")},
      {"Q1_Q2_ Sales-EU (2).pbix", pbix("three")},
      {cut + ".pbix", pbix("four")},
      {"con_.pbix", pbix("five")},
  };
  // A map keyed by file name makes the comparison independent of the order in which the directory
  // is listed, which is unspecified.
  std::map<std::string, std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    written[entry.path().filename().string()] = read_bytes(entry.path());
  }
  EXPECT_EQ(written, expected);

  const auto progress = progress_events();
  // One event announces each of the six reports and a seventh closes the run.
  ASSERT_EQ(progress.size(), 7u);
  // The members in the page's order, the task's report id last.
  EXPECT_EQ(events.events_named("migration-progress")[0].payload,
            nlohmann::ordered_json({{"user", "Power BI Bulk Export"},
                                    {"progress", 0.0},
                                    {"status", "Exporting: Q1/Q2: Sales-EU"},
                                    {"item_migrated", "Q1/Q2: Sales-EU"},
                                    {"report_id", *id}})
                .dump());
  // An item's progress is the share of items before it: the fourth report is announced with 3 of 6
  // done, which is 50.
  EXPECT_DOUBLE_EQ(progress[3]["progress"].get<double>(), 50.0);
  EXPECT_EQ(progress[6]["status"], "Completed");
  EXPECT_EQ(progress[6]["item_migrated"], "Done");
  EXPECT_EQ(progress[6]["progress"], 100.0);
  EXPECT_EQ(events.events().back().name, "migration-complete");
  // The payload is JSON text, so the quotation marks are part of the string.
  EXPECT_EQ(events.events().back().payload, "\"Done\"");

  // The final status reaches the report file.
  reports->flush();
  std::ifstream file(dir.path() / engine::k_reports_file_name);
  const auto saved = engine::read_report_list(file);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->back().status, "Completed");
}

TEST_F(BulkPowerBiTest, ExportFailuresAreLoggedWithTheirCause) {
  {
    auto guard = cloud.lock();
    auto& store = cloud.source().state<fake::PowerBiStore>();
    // The fake numbers reports in the order they are added, so "Cut" is report-1 and "Throttled"
    // is report-2 in the fault paths below. Swapping these calls would swap the faults.
    store.add_report(cloud.source(), "Cut", fake::Blob::generated(300'000, 3));
    store.add_report(cloud.source(), "Throttled", fake::Blob::bytes(pbix("ok")));
  }
  // The body ends after 100,000 of its 300,000 bytes, so the failure arrives when part of the
  // report has already been received.
  cloud.faults().add(
      fake::Fault::cut_body_after(100'000).on("powerbi", "GET", ".*/report-1/Export"));
  cloud.faults().add(
      fake::Fault::status(429).retry_after("5").on("powerbi", "GET", ".*/report-2/Export"));
  const auto id = run_export(folder.path().string());
  ASSERT_TRUE(id.has_value());
  const auto done = report(*id);
  ASSERT_EQ(done.logs.size(), 2u);
  EXPECT_EQ(done.logs[0].status, "Failed");
  // Just a fixed fragment of the message is checked, not its whole wording.
  EXPECT_NE(done.logs[0].error_message.value_or("").find("for url"), std::string::npos);
  EXPECT_EQ(done.logs[1].status, "Migrated");
  // The one recorded wait is the five seconds from Retry-After. It also shows that the cut
  // download was not followed by a pause of its own.
  EXPECT_EQ(sleeper.waits(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(5)});
  // Only the complete report is in the folder: the cut one left nothing behind.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"Throttled.pbix"});

  // A folder that is not there: each report fails with the system's text.
  const auto missing = run_export((folder.path() / "missing").string());
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(outcomes(report(*missing))[1],
            std::make_pair(std::string("Throttled: Failed"),
                           std::string("No such file or directory (os error 2)")));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

// When the listing fails there are no reports to name, so the log gets a single "Report list"
// entry with the service's answer. The task still ends as "Completed" and announces its end once,
// without any progress event.
TEST_F(BulkPowerBiTest, AListThatCannotBeReadIsOneFailedItem) {
  cloud.faults().add(fake::Fault::status(403)
                         .body(R"({"error":{"code":"Unauthorized"}})")
                         .on("powerbi", "GET", "/v1.0/myorg/reports"));
  const auto id = run_export(folder.path().string());
  ASSERT_TRUE(id.has_value());
  const auto done = report(*id);
  EXPECT_EQ(done.status, "Completed");
  EXPECT_EQ(outcomes(done),
            (std::vector<std::pair<std::string, std::string>>{
                {"Report list: Failed",
                 R"(API Error 403 Forbidden: {"error":{"code":"Unauthorized"}})"}}));
  EXPECT_TRUE(progress_events().empty());
  EXPECT_EQ(events.events_named("migration-complete").size(), 1u);
}

TEST_F(BulkPowerBiTest, ArgumentsThatCannotBeUsedAreRefusedBeforeAnyReport) {
  struct Case {
    nlohmann::json args;
    std::string error;
  };
  // The cases are an empty folder, a folder with an escape control character inside it, and a
  // missing credential. The first two share one message, which names the argument but does not
  // echo its value.
  const Case cases[] = {
      {{{"sourceAuth", testing::source_auth_json()}, {"saveDir", ""}}, "Invalid path in saveDir"},
      {{{"sourceAuth", testing::source_auth_json()}, {"saveDir", "/tmp/a\x1b[2Jb"}},
       "Invalid path in saveDir"},
      {{{"saveDir", "/tmp"}},
       "invalid args `sourceAuth` for command `bulk`: command bulk missing required key "
       "sourceAuth"},
  };
  for (const auto& c : cases) {
    const auto answer = tasks.export_powerbi_reports(base::CommandArgs(c.args, "bulk"));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text, c.error);
  }
  // One unusable path refuses the whole call: the first path is acceptable, but it is not imported
  // on its own.
  const auto import = tasks.import_powerbi_reports(base::CommandArgs(
      {{"destAuth", testing::destination_auth_json()}, {"filePaths", {"/tmp/a.pbix", ""}}},
      "bulk"));
  ASSERT_FALSE(import.has_value());
  EXPECT_EQ(import.error().text, "Invalid path in filePaths");
  // Checked after all four refused calls, so none of them left a report behind.
  EXPECT_TRUE(reports->reports_with_live_durations().empty());
}

TEST_F(BulkPowerBiTest, ImportIsMigratedOnlyWhenTheServiceHasPublishedIt) {
  {
    auto guard = cloud.lock();
    auto& store = cloud.destination().state<fake::PowerBiStore>();
    store.add_report(cloud.destination(), "Sales.final", fake::Blob::bytes(pbix("old")));
    // An import is still publishing for two polls and ends on the third, which gives the three
    // waits per finished import counted below.
    store.publishing_polls = 2;
    // An import with this name never leaves the publishing state, so the task has to give up on it
    // by itself.
    store.stuck_publishing.insert("Slow");
  }
  // Three million bytes, so the comparison of contents below also covers an upload far larger than
  // the other files.
  const std::string big(3'000'000, 'x');
  write_file(folder.path() / "Sales.final.pbix", pbix("new"));
  write_file(folder.path() / "R&D #1.pbix", pbix(big));
  write_file(folder.path() / "Broken.pbix", "not a package");
  write_file(folder.path() / "Slow.pbix", pbix("slow"));
  const auto path = [&](const char* name) { return (folder.path() / name).string(); };

  // The list mixes good files with one that does not exist, one without the package signature, one
  // that stays publishing and, last, the folder itself in place of a file.
  const auto id = run_import({path("Sales.final.pbix"), path("R&D #1.pbix"), path("Missing.pbix"),
                              path("Broken.pbix"), path("Slow.pbix"), folder.path().string()});
  ASSERT_TRUE(id.has_value()) << id.error();
  const auto done = report(*id);
  EXPECT_EQ(done.workload, "Power BI Import");
  EXPECT_EQ(done.mapping, "Local \xE2\x9E\x94 Destination");
  EXPECT_EQ(done.status, "Completed");
  const auto folder_name = folder.path().filename().string();
  // Names are file names without the last extension, so "Sales.final.pbix" gives "Sales.final". An
  // import that is still publishing at the end is a warning, as its outcome is not known. Error
  // numbers 2 and 21 are those of Linux.
  EXPECT_EQ(outcomes(done), (std::vector<std::pair<std::string, std::string>>{
                                {"Sales.final: Migrated", ""},
                                {"R&D #1: Migrated", ""},
                                {"Missing: Failed", "No such file or directory (os error 2)"},
                                {"Broken: Failed", "Import failed"},
                                {"Slow: Warning", "Import still publishing"},
                                {folder_name + ": Failed", "Is a directory (os error 21)"},
                            }));
  EXPECT_EQ(done.items_count, 5u);

  // The destination holds the files: the report of the same name replaced, the new one added.
  {
    auto guard = cloud.lock();
    auto& store = cloud.destination().state<fake::PowerBiStore>();
    std::map<std::string, std::string> held;
    // Contents are looked up by report id and stored by name. Neither "Broken" nor "Slow" may
    // appear here, because neither was published.
    for (const auto& item : cloud.destination().collection("powerbi_reports").items()) {
      const auto& content = store.report_content.at(item["id"].get<std::string>());
      std::string bytes;
      content.read(0, content.size(), bytes);
      held[item["name"].get<std::string>()] = bytes;
    }
    EXPECT_EQ(held, (std::map<std::string, std::string>{{"Sales.final", pbix("new")},
                                                        {"R&D #1", pbix(big)}}));
  }
  // The display name travels percent-encoded; the upload names the file with its extension.
  const auto posts = cloud.log().matching("powerbi", "POST", "/v1.0/myorg/imports");
  // Six paths make four uploads: the missing file and the folder fail while being read, before any
  // request is sent.
  ASSERT_EQ(posts.size(), 4u);
  // A raw "&" would end the parameter and a raw "#" would end the query, so "R&D #1" is sent as
  // "R%26D%20%231". The conflict rule is what lets "Sales.final" replace the older report.
  EXPECT_EQ(posts[1].query, "datasetDisplayName=R%26D%20%231&nameConflict=CreateOrOverwrite");
  // The boundary differs between requests, so the check stops just before its value.
  EXPECT_NE(posts[0].header("Content-Type").value_or("").find("multipart/form-data; boundary="),
            std::string::npos);
  // Publishing is polled every two seconds: three polls for each import that ends, ten minutes
  // of polls for the one that stays publishing.
  EXPECT_EQ(sleeper.waits().size(), 3u + 3u + 3u + 300u);

  const auto progress = progress_events();
  ASSERT_EQ(progress.size(), 7u);
  EXPECT_EQ(progress[0]["status"], "Importing: Sales.final");
  EXPECT_EQ(progress[0]["report_id"], *id);
  // The third file is announced with 2 of 6 items behind it, about 33.3. Failed items move the
  // progress on like the others.
  EXPECT_DOUBLE_EQ(progress[2]["progress"].get<double>(), 100.0 * 2 / 6);
  EXPECT_EQ(progress[6]["status"], "Completed");
  EXPECT_EQ(events.events().back().name, "migration-complete");
}

TEST_F(BulkPowerBiTest, ImportRefusedByTheServiceIsFailedWithItsAnswer) {
  write_file(folder.path() / "Sales.pbix", pbix("x"));
  // Both faults match the same request and are used up in order. The first upload gets the 400 and
  // is not retried; the second gets the 429, waits and succeeds. If the 400 were retried, the
  // first item would use up the 429 as well.
  cloud.faults().add(fake::Fault::status(400)
                         .body(R"({"error":{"code":"RequestedFileIsEncryptedOrCorrupted"}})")
                         .on("powerbi", "POST", "/v1.0/myorg/imports"));
  cloud.faults().add(
      fake::Fault::status(429).retry_after("1").on("powerbi", "POST", "/v1.0/myorg/imports"));
  // The same path given twice makes two separate items, each with its own entry.
  const auto id = run_import(
      {(folder.path() / "Sales.pbix").string(), (folder.path() / "Sales.pbix").string()});
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(outcomes(report(*id)),
            (std::vector<std::pair<std::string, std::string>>{
                {"Sales: Failed", R"({"error":{"code":"RequestedFileIsEncryptedOrCorrupted"}})"},
                {"Sales: Migrated", ""}}));

  // An empty list: no item, the report completed, the end announced.
  const auto empty = run_import({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(report(*empty).logs.empty());
  EXPECT_EQ(report(*empty).status, "Completed");
  EXPECT_EQ(progress_events().back()["report_id"], *empty);
  EXPECT_EQ(progress_events().back()["progress"], 100.0);
}

// Asks the bulk tasks to stop at its first wait, as the application's exit does while a task is
// under way; the wait itself returns at once.
class ClosingSleeper final : public base::Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds) override {
    // The wait happens inside the running task, so the stop request arrives while an item is half
    // done. Repeated waits ask again.
    if (tasks != nullptr) tasks->request_stop();
  }
  // Set after construction, because the tasks object needs its sleeper first and the sleeper then
  // has to point back at it. While it is null, a wait does nothing.
  PowerBiBulkTasks* tasks = nullptr;
};

TEST_F(BulkPowerBiTest, ATaskStoppedByTheApplicationsEndIsInterruptedAndNamesWhatItNeverReached) {
  {
    auto guard = cloud.lock();
    auto& store = cloud.source().state<fake::PowerBiStore>();
    for (const char* name : {"One", "Two", "Three"}) {
      store.add_report(cloud.source(), name, fake::Blob::bytes(pbix(name)));
    }
    // With no publishing polls, the import of "A" ends at its first check, so its single wait is
    // the one that triggers the stop.
    cloud.destination().state<fake::PowerBiStore>().publishing_polls = 0;
  }
  // The export waits out a throttled answer for its second report; the import waits for its
  // first file to be published. The application closes during that wait.
  cloud.faults().add(
      fake::Fault::status(429).retry_after("5").on("powerbi", "GET", ".*/report-2/Export"));
  for (const char* name : {"A.pbix", "B.pbix", "C.pbix"})
    write_file(folder.path() / name, pbix(name));
  const auto path = [&](const char* name) { return (folder.path() / name).string(); };
  const std::string not_reached = "The application was closed before this item was reached";

  struct Case {
    std::string label;
    // Takes the tasks object as an argument, because each case runs on its own object built in the
    // loop.
    std::function<Result<nlohmann::ordered_json>(PowerBiBulkTasks&)> start;
    std::vector<std::pair<std::string, std::string>> outcomes;
  };
  // The item under way when the stop arrives is still finished: "Two" after its throttled answer,
  // "A" after its publishing wait. Only items not yet begun are skipped, each with the reason.
  const Case cases[] = {
      {"export",
       [&](PowerBiBulkTasks& bulk) {
         return bulk.export_powerbi_reports(base::CommandArgs(
             {{"sourceAuth", testing::source_auth_json()}, {"saveDir", folder.path().string()}},
             "bulk"));
       },
       {{"One: Migrated", ""}, {"Two: Migrated", ""}, {"Three: Skipped", not_reached}}},
      {"import",
       [&](PowerBiBulkTasks& bulk) {
         return bulk.import_powerbi_reports(
             base::CommandArgs({{"destAuth", testing::destination_auth_json()},
                                {"filePaths", {path("A.pbix"), path("B.pbix"), path("C.pbix")}}},
                               "bulk"));
       },
       {{"A: Migrated", ""}, {"B: Skipped", not_reached}, {"C: Skipped", not_reached}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared before the tasks object, so it outlives it. Each case gets a new pair, as the
    // previous tasks object has already been asked to stop.
    ClosingSleeper closing;
    PowerBiBulkTasks closed{BulkServices{events, reports, settings, clock, closing}};
    closing.tasks = &closed;
    // Both cases share one event sink, so the completions are counted before the start and
    // compared as a difference.
    const auto completions = events.events_named("migration-complete").size();
    const auto id = c.start(closed);
    ASSERT_TRUE(id.has_value()) << id.error();
    closed.wait_idle();

    const auto done = report(*id);
    EXPECT_EQ(done.status, "Interrupted");
    EXPECT_EQ(outcomes(done), c.outcomes);
    // Skipped items carry an error text and migrated ones do not, so the expected count is 2 for
    // the export and 1 for the import.
    EXPECT_EQ(done.items_count, static_cast<std::uint64_t>(std::ranges::count_if(
                                    c.outcomes, [](const auto& o) { return o.second.empty(); })));
    // An interrupted run must not send the closing "Completed" progress event, yet it still
    // announces its end exactly once.
    EXPECT_NE(progress_events().back()["status"], "Completed");
    EXPECT_EQ(events.events_named("migration-complete").size(), completions + 1);
    reports->flush();
    std::ifstream file(dir.path() / engine::k_reports_file_name);
    const auto saved = engine::read_report_list(file);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->back().status, "Interrupted");
  }
  std::vector<std::string> exported;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    exported.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted. "Three.pbix" must be absent, while
  // the import's three source files stay in place.
  std::ranges::sort(exported);
  EXPECT_EQ(exported,
            (std::vector<std::string>{"A.pbix", "B.pbix", "C.pbix", "One.pbix", "Two.pbix"}));
}

}  // namespace
}  // namespace halvora::exports
