// The application's own command table, through the dispatcher, against the fake cloud: the rows
// reach their bodies, the setup hook registers what they need, and the exit hook writes the list.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "cloud_fixture.hpp"
#include "halvora/app/dispatcher.hpp"
#include "halvora/base/posix_process_launcher.hpp"
#include "halvora/base/task_pool.hpp"
#include "halvora/engine/report_file.hpp"
#include "halvora/export/bulk_tasks.hpp"
#include "halvora/registry/command_table.hpp"
#include "halvora/registry/setup_hook.hpp"
#include "recording_event_sink.hpp"
#include "temp_dir.hpp"

namespace halvora::app {
namespace {

using json = nlohmann::ordered_json;

// Sends commands by name through a real dispatcher and command table. The members are built in the
// order declared, so the handle has its event sink and launcher, and the dispatcher its handle and
// task pool, before they are used; a new member that one of these needs must stand above it. No
// setup hook runs here: a test that needs the state it registers calls it first.
class AppCommandsTest : public testing::CloudTest {
 protected:
  // Turns the callback interface into a blocking call: the callback fills the promise and get()
  // waits for it. The wait also keeps `answer` alive for the callback, which captures it by
  // reference. A command that never answers would hang the test.
  Result<json> call(std::string_view name, nlohmann::json args) {
    std::promise<Result<json>> answer;
    // False means that the name was not taken and no answer will come, so waiting on the future
    // would block for ever.
    if (!dispatcher.dispatch(name, std::move(args),
                             [&](Result<json> result) { answer.set_value(std::move(result)); })) {
      return fail(command_not_found(name));
    }
    return answer.get_future().get();
  }

  // The arguments of start_migration with a single mapping and no filters. The keys are all
  // present, with empty strings or lists where nothing is chosen, so a test varies only the
  // workload.
  static nlohmann::json run_args(const std::string& workload) {
    nlohmann::json config = nlohmann::json::object();
    for (const char* key :
         {"folderExclusions", "dateFrom", "dateTo", "modifiedDateFilter", "versionHistory",
          "extensionFilters", "concurrentThreads", "errorThreshold"}) {
      config[key] = "";
    }
    for (const char* key : {"itemsToMigrate", "processingOptions", "contentToMigrate"}) {
      config[key] = nlohmann::json::array();
    }
    config["deltaMigration"] = false;
    // The two addresses come back in the report's mapping text, "a@src ➔ a@dst", which a test
    // below compares.
    const nlohmann::json mapping = {
        {"source_id", "s1"}, {"source_email", "a@src"}, {"dest_id", "d1"}, {"dest_email", "a@dst"}};
    return {{"workload", workload},
            {"mappings", nlohmann::json::array({mapping})},
            {"config", config},
            {"sourceAuth", testing::source_auth_json()},
            {"destAuth", testing::destination_auth_json()},
            {"sourceIsPersonal", false},
            {"destIsPersonal", false}};
  }

  testing::TempDir dir;
  testing::RecordingEventSink events;
  base::PosixProcessLauncher launcher;
  registry::AppHandle app{events, settings, launcher, [](int) {}};
  base::TaskPool tasks;
  Dispatcher dispatcher{registry::command_table(), app, tasks};
};

// The hook is left out on purpose. The exact text shows that the command was found and failed for
// want of its state; an unknown name would give the command_not_found error instead.
TEST_F(AppCommandsTest, CommandsNeedingTheReportListWaitForTheSetupHook) {
  const auto early = call("get_migration_reports", nlohmann::json::object());
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().text, registry::CommandCall::state_not_managed_error("get_migration_reports"));
}

TEST_F(AppCommandsTest, SignInRunsAgainstTheIdentityPlatformOfTheSettings) {
  registry::run_setup_hook(app, dir.path());
  const auto reply = call("authenticate_client_secret", {{"tenantId", fake::k_source_tenant},
                                                         {"clientId", "source-app"},
                                                         {"clientSecret", "source-secret"}});
  // ASSERT rather than EXPECT, because the lines below dereference the result and must not run on
  // an error.
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ((*reply)["success"], true);
  // The reply's members keep their order on the wire.
  std::vector<std::string> keys;
  // ordered_json walks its members in the order of insertion, while plain nlohmann::json would
  // sort them by key and hide a change of order.
  for (const auto& [key, value] : reply->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "token", "refresh_token", "expires_in",
                                            "message"}));
}

TEST_F(AppCommandsTest, ARunAndACustomReportReachTheReportFileAtExit) {
  registry::run_setup_hook(app, dir.path());
  const auto run = call("start_migration", run_args("power_automate"));
  ASSERT_TRUE(run.has_value()) << run.error();
  // A run that succeeds answers null; its outcome is read from the event and the report list
  // instead.
  EXPECT_EQ(*run, json(nullptr));
  EXPECT_EQ(events.events_named("migration-complete").size(), 1u);

  const auto id = call("create_custom_migration_report",
                       {{"workload", "Power BI Export"}, {"mapping", "Source"}});
  ASSERT_TRUE(id.has_value());
  // The item is tied to its report by the id just returned, so it must show up in the second entry
  // of the list and not in that of the run.
  ASSERT_TRUE(call("log_custom_migration_item", {{"reportId", *id},
                                                 {"itemType", "Power BI Report"},
                                                 {"itemName", "Sales"},
                                                 {"status", "Migrated"}})
                  .has_value());

  const auto listed = call("get_migration_reports", nlohmann::json::object());
  ASSERT_TRUE(listed.has_value());
  // Entries stand in the order they were made: the migration run first, then the custom report.
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0]["mapping"], "a@src ➔ a@dst");
  EXPECT_EQ((*listed)[0]["status"], "Completed");
  EXPECT_EQ((*listed)[1]["logs"][0]["item_name"], "Sales");

  registry::run_exit_hook(app);
  // Read only after the exit hook has run, from the directory that was given to the setup hook.
  // Finding the logged item again shows that the logs are saved along with the reports.
  std::ifstream file(dir.path() / "migration_reports.json");
  const auto saved = engine::read_report_list(file);
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->size(), 2u);
  EXPECT_EQ((*saved)[1].logs.size(), 1u);
}

TEST_F(AppCommandsTest, TheRunningMigrationIsNullWhenNoRunIsGoingOn) {
  registry::run_setup_hook(app, dir.path());
  // Round 0 asks before any run and round 1 after the run that round 0 made, so a finished run
  // that was still reported as running would fail the second round.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto running = call("get_running_migration", nlohmann::json::object());
    ASSERT_TRUE(running.has_value()) << running.error();
    EXPECT_EQ(*running, json(nullptr));
    ASSERT_TRUE(call("start_migration", run_args("power_automate")).has_value());
  }
}

TEST_F(AppCommandsTest, AWorkloadOfTheTableRunsThroughTheCommand) {
  registry::run_setup_hook(app, dir.path());
  ASSERT_TRUE(call("start_migration", run_args("security")).has_value());
  const auto listed = call("get_migration_reports", nlohmann::json::object());
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> items;
  // Collects the logged item types in order, so the comparison below fails on a missing, extra or
  // reordered step of the workload.
  for (const auto& entry : (*listed)[0]["logs"]) items.push_back(entry["item_type"]);
  EXPECT_EQ(items, (std::vector<std::string>{"eDiscovery", "DLP Policies", "Retention Policies",
                                             "Sensitivity Labels"}));
}

TEST_F(AppCommandsTest, TheBulkExportAnswersItsReportIdAndCompletesItInTheBackground) {
  registry::run_setup_hook(app, dir.path());
  const auto id = call("export_powerbi_reports",
                       {{"sourceAuth", testing::source_auth_json()}, {"saveDir", dir.path()}});
  ASSERT_TRUE(id.has_value()) << id.error();
  ASSERT_TRUE(id->is_string());
  // The command answers with the id before the export is done. Without this wait, the list could
  // be read while the report is not yet "Completed".
  app.state().find<exports::PowerBiBulkTasks>()->wait_idle();
  const auto listed = call("get_migration_reports", nlohmann::json::object());
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ((*listed)[0]["id"], *id);
  EXPECT_EQ((*listed)[0]["workload"], "Power BI Export");
  EXPECT_EQ((*listed)[0]["status"], "Completed");

  const auto script = call("export_signature_script", {{"savePath", dir.path() / "s.ps1"}});
  ASSERT_TRUE(script.has_value()) << script.error();
  EXPECT_EQ((*script)["success"], true);
}

}  // namespace
}  // namespace halvora::app
