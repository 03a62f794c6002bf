/*
 * Runs a MigrationRunner against a fake cloud and checks what a run leaves behind: reports in a
 * ReportStore, events in a recording sink, and the Result the caller gets. Tests put a lambda into
 * the handler table under a workload name, build the command's JSON and start the run; the lambda
 * is where they look at the state in the middle of it. The runner sees handlers entered or
 * replaced after it was built. Starting blocks until the run has ended, so a test that must act
 * during a run starts it on a second thread and meets the handler through promises.
 */
#include "halvora/engine/run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "cloud_fixture.hpp"
#include "halvora/engine/progress.hpp"
#include "halvora/engine/report_file.hpp"
#include "halvora/graph/paging.hpp"
#include "recording_event_sink.hpp"
#include "temp_dir.hpp"

namespace halvora::engine {
namespace {

using nlohmann::json;

// Only the thread choice varies between tests. A config without `deltaMigration` is refused before
// anything starts, so callers change single fields of this complete object instead of building a
// partial one.
json config_json(const std::string& threads = "Standard (Recommended)") {
  return {{"deltaMigration", false},
          {"itemsToMigrate", json::array({"Mails"})},
          {"folderExclusions", ""},
          {"dateFrom", ""},
          {"dateTo", ""},
          {"processingOptions", json::array({"Maintain folder hierarchy"})},
          {"contentToMigrate", json::array()},
          {"modifiedDateFilter", "Migrate All Files"},
          {"versionHistory", "Latest Version Only"},
          {"extensionFilters", ""},
          {"concurrentThreads", threads},
          {"errorThreshold", "Stop after 100 errors"}};
}

// The ids are derived from the addresses, so "a@src" gets the id "a@src-id". Reports show the
// addresses and not the ids, as in "a@src ➔ a@dst".
json mapping_json(const std::string& source, const std::string& dest) {
  return {{"source_id", source + "-id"},
          {"source_email", source},
          {"dest_id", dest + "-id"},
          {"dest_email", dest}};
}

// The two personal flags differ on purpose of the checks: false gives a report the source type
// "Business" and true the destination type "Personal", so swapped sides would show.
json run_args(const json& mappings, const std::string& workload = "test_workload",
              const std::string& threads = "Standard (Recommended)") {
  return {{"workload", workload},
          {"mappings", mappings},
          {"config", config_json(threads)},
          {"sourceAuth", testing::source_auth_json()},
          {"destAuth", testing::destination_auth_json()},
          {"sourceIsPersonal", false},
          {"destIsPersonal", true}};
}

// Members are built in the order they are declared. The store needs the path of `dir`, and the
// runner is handed the sink, the store and the handler table, so it has to stay last; it is then
// also destroyed before them.
class RunTest : public testing::CloudTest {
 protected:
  // Returns once the run has ended or been refused. The command name passed here is the one that
  // appears in the texts of argument errors.
  Result<json> start(const json& args) {
    return runner.start_migration(base::CommandArgs(args, "start_migration"));
  }
  // Handlers call this as well, to see the reports as they stand while their own mapping is still
  // in progress.
  std::vector<MigrationReport> reports_now() const { return reports.reports_with_live_durations(); }

  testing::TempDir dir;
  testing::RecordingEventSink events;
  // Separate from the `sleeper` given to the runner, so waits of the store are not mixed with
  // those of a run.
  testing::RecordingSleeper store_sleeper;
  ReportStore reports{dir.path() / "migration_reports.json", {}, clock, store_sleeper};
  DispatchTable handlers;
  // The services are given by position. The last one, a callback for rotated refresh tokens, is
  // left out here and supplied only by the test that needs it.
  MigrationRunner runner{
      RunServices{events, reports, settings, dir.path(), clock, sleeper, handlers}};
};

TEST_F(RunTest, EachMappingGetsAReportCompletedBeforeTheNextBegins) {
  {
    // The lock ends with this block, before the run sends its own requests to the same fake cloud.
    auto lock = cloud.lock();
    cloud.source().collection("users").add({{"id", "u1"}, {"displayName", "Source User"}});
    cloud.destination().collection("users").add({{"id", "u2"}, {"displayName", "Dest User"}});
  }
  handlers["test_workload"] = [this](Scope& scope) -> Status {
    // Every earlier mapping's report is complete when the next handler starts.
    const auto before = reports_now();
    // Written as `i + 1 < size` because `size - 1` would wrap around for an empty list. In the
    // first handler the size is 1 and nothing is compared; in the second it is 2 and report 0 must
    // be complete.
    for (std::size_t i = 0; i + 1 < before.size(); ++i) EXPECT_EQ(before[i].status, "Completed");
    EXPECT_EQ(before.back().status, "In Progress");
    // Source before destination fixes the order of the two log entries checked after the run.
    for (const auto* side : {&scope.source(), &scope.dest()}) {
      auto users = graph::fetch_all_pages(*side, scope.graph() + "/users");
      if (!users) return fail(users.error());
      // Each tenant holds one user with its own name, so the logged name proves which side
      // answered.
      scope.log("User", users->at(0)["displayName"].get<std::string>(), ItemStatus::migrated);
    }
    // The handler sets no status itself; the runner completes the report after it returns.
    return {};
  };

  ASSERT_EQ(
      start(run_args(json::array({mapping_json("a@src", "a@dst"), mapping_json("b@src", "b@dst")})))
          .value(),
      json(nullptr));

  const auto list = reports_now();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[0].id, list[1].id);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].workload, "test_workload");
    EXPECT_EQ(list[i].source_type, "Business");
    EXPECT_EQ(list[i].dest_type, "Personal");
    EXPECT_EQ(list[i].status, "Completed");
    // The handler reports no sizes, so this text is still there when the report is complete.
    EXPECT_EQ(list[i].data_size, "Calculating...");
    EXPECT_EQ(list[i].items_count, 2u);
    ASSERT_EQ(list[i].logs.size(), 2u);
    EXPECT_EQ(list[i].logs[0].item_name, "Source User");
    EXPECT_EQ(list[i].logs[1].item_name, "Dest User");
    ASSERT_TRUE(list[i].config.has_value());
    EXPECT_EQ(list[i].config->concurrent_threads, "Standard (Recommended)");
  }
  EXPECT_EQ(list[0].mapping, "a@src ➔ a@dst");
  EXPECT_EQ(list[1].mapping, "b@src ➔ b@dst");

  const auto all_events = events.events();
  // One event for the whole run, not one for each mapping.
  ASSERT_EQ(all_events.size(), 1u);
  EXPECT_EQ(all_events[0].name, "migration-complete");
  // The payload is JSON text, so the quotation marks belong to it.
  EXPECT_EQ(all_events[0].payload, "\"Done\"");

  // The file holds the finished run once the store has written it.
  reports.flush();
  std::ifstream file(reports.path());
  const auto saved = read_report_list(file);
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->size(), 2u);
  EXPECT_EQ((*saved)[1].status, "Completed");
  EXPECT_EQ((*saved)[1].logs.size(), 2u);
}

TEST_F(RunTest, AnEmptyMappingListOnlyCompletes) {
  // Had this handler been called, its mapping would have a report and the check for an empty list
  // would fail.
  handlers["test_workload"] = [](Scope&) -> Status { return fail("must not run"); };
  ASSERT_TRUE(start(run_args(json::array())).has_value());
  EXPECT_TRUE(reports_now().empty());
  // The end is announced even for zero mappings, so a listener waiting for it is not left waiting.
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].name, "migration-complete");
}

TEST_F(RunTest, AFailedHandlerAndAMissingHandlerAreLoggedNotSilent) {
  handlers["failing"] = [](Scope&) -> Status { return fail("Mailbox not found"); };
  struct Case {
    const char* workload;
    const char* status;
    const char* message;
  };
  // "power_automate" is never entered in the table and takes the path of a missing handler;
  // "failing" is found and returns an error.
  const Case cases[] = {
      {"failing", "Failed", "Mailbox not found"},
      {"power_automate", "Skipped", "No migration handler for this workload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workload);
    ASSERT_TRUE(
        start(run_args(json::array({mapping_json("a@src", "a@dst")}), c.workload)).has_value());
    // Both cases write to the same store, so the report of the current case is the last one.
    const auto report = reports_now().back();
    // A handler's error does not fail the command or the report. It shows only in the log, as an
    // item whose type is the workload's name.
    EXPECT_EQ(report.status, "Completed");
    ASSERT_EQ(report.logs.size(), 1u);
    EXPECT_EQ(report.logs[0].item_type, c.workload);
    EXPECT_EQ(report.logs[0].item_name, "Workload");
    EXPECT_EQ(report.logs[0].status, c.status);
    EXPECT_EQ(report.logs[0].error_message, c.message);
  }
}

TEST_F(RunTest, ArgumentsThatCannotBeReadStartNothing) {
  struct Case {
    const char* name;
    // Edits arguments that are otherwise valid, so each case is wrong in one place only.
    std::function<void(json&)> change;
    const char* error;
  };
  // The error names the top-level argument even when the fault lies deeper: a mapping without
  // `dest_email` is reported under `mappings`. An absent argument is a "missing required key", an
  // absent field inside one a "missing field".
  const Case cases[] = {
      {"no destAuth", [](json& a) { a.erase("destAuth"); },
       "invalid args `destAuth` for command `start_migration`: command start_migration missing "
       "required key destAuth"},
      {"empty config", [](json& a) { a["config"] = json::object(); },
       "invalid args `config` for command `start_migration`: missing field `deltaMigration`"},
      {"mapping without dest_email", [](json& a) { a["mappings"][0].erase("dest_email"); },
       "invalid args `mappings` for command `start_migration`: missing field `dest_email`"},
      {"outlook token not a text", [](json& a) { a["sourceOutlookToken"] = 5; },
       "invalid args `sourceOutlookToken` for command `start_migration`: invalid type: integer "
       "`5`, expected a string"},
      {"unknown credential type", [](json& a) { a["sourceAuth"]["type"] = "clientSecret"; },
       "invalid args `sourceAuth` for command `start_migration`: unknown variant "
       "`clientSecret`, expected `ClientSecret` or `DeviceCode`"},
      {"no destIsPersonal", [](json& a) { a.erase("destIsPersonal"); },
       "invalid args `destIsPersonal` for command `start_migration`: command start_migration "
       "missing required key destIsPersonal"},
  };
  // With a working handler in place, arguments let through by mistake would start a run and leave
  // a report and an event.
  handlers["test_workload"] = [](Scope&) -> Status { return {}; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto args = run_args(json::array({mapping_json("a@src", "a@dst")}));
    c.change(args);
    const auto answer = start(args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text, c.error);
  }
  // Checked once after all cases, since the store, the sink and the request log gather over the
  // whole loop.
  EXPECT_TRUE(reports_now().empty());
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(cloud.log().all().empty());
}

TEST_F(RunTest, ASecondRunIsRefusedWhileOneIsGoingOn) {
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  // May run only once: a second `set_value` on the same promise throws.
  handlers["test_workload"] = [&](Scope&) -> Status {
    entered.set_value();
    released.wait();
    return {};
  };
  // The launch policy matters. A deferred task would not begin until `first.get()`, and the wait
  // for `entered` below would never end.
  auto first = std::async(std::launch::async, [&] {
    return start(run_args(json::array({mapping_json("a@src", "a@dst")})));
  });
  // From here on the first run is certainly inside its handler.
  entered.get_future().wait();

  const auto second = start(run_args(json::array({mapping_json("b@src", "b@dst")})));
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text, "A migration is already running.");

  // Has to come before `first.get()`, because the handler waits for it and the run cannot end
  // without it.
  release.set_value();
  EXPECT_TRUE(first.get().has_value());
  // The refused run left no report.
  EXPECT_EQ(reports_now().size(), 1u);
  // The old handler would set its used promise again, so it is replaced before the next run shows
  // that the runner accepts work once more.
  handlers["test_workload"] = [](Scope&) -> Status { return {}; };
  EXPECT_TRUE(start(run_args(json::array({mapping_json("c@src", "c@dst")}))).has_value());
}

TEST_F(RunTest, TheThreadChoiceOfTheSettingsScreenSetsThePermits) {
  std::ptrdiff_t available = 0;
  handlers["test_workload"] = [&](Scope& scope) -> Status {
    while (scope.permits().try_acquire()) ++available;
    // Gives back exactly what was taken, so the run ends with the permits it began with.
    for (std::ptrdiff_t i = 0; i < available; ++i) scope.permits().release();
    return {};
  };
  ASSERT_TRUE(start(run_args(json::array({mapping_json("a@src", "a@dst")}), "test_workload",
                             "High Performance"))
                  .has_value());
  // "High Performance" gives 8 permits: eight attempts succeed and the ninth ends the loop.
  EXPECT_EQ(available, 8);
}

// Asks the runner, when "migration-complete" arrives, whether it still reports a run.
class CompletionProbe final : public base::EventSink {
 public:
  explicit CompletionProbe(testing::RecordingEventSink& events) : m_events(events) {}
  Status emit(std::string_view name, std::string json_payload) override {
    // Asks before passing the event on, so the answer is the state a listener would find at that
    // moment. `runner` must be set before a run starts.
    if (name == k_migration_complete) running_at_completion = runner->get_running_migration();
    return m_events.emit(name, std::move(json_payload));
  }
  // Set after construction, because the runner needs the sink before it can exist itself.
  const MigrationRunner* runner = nullptr;
  // An empty optional means the event never came; a JSON null inside it means it came when no run
  // was going on.
  std::optional<json> running_at_completion;

 private:
  testing::RecordingEventSink& m_events;
};

TEST_F(RunTest, TheRunsIdsReachItsProgressEventsAndTheRunningMigrationUntilItCompletes) {
  CompletionProbe probe(events);
  // A runner of its own that shares the fixture's store and handler table, so `reports_now` still
  // shows its reports.
  MigrationRunner probed{
      RunServices{probe, reports, settings, dir.path(), clock, sleeper, handlers}};
  probe.runner = &probed;
  EXPECT_EQ(probed.get_running_migration(), nullptr);
  std::vector<json> running_in_handler;
  std::vector<std::string> tenants_in_handler;
  handlers["test_workload"] = [&](Scope& scope) -> Status {
    running_in_handler.push_back(probed.get_running_migration());
    tenants_in_handler = {scope.tenants().source, scope.tenants().dest};
    scope.progress(50, "Copying", "x");
    return {};
  };
  ASSERT_TRUE(probed
                  .start_migration(
                      base::CommandArgs(run_args(json::array({mapping_json("a@src", "a@dst"),
                                                              mapping_json("b@src", "b@dst")})),
                                        "start_migration"))
                  .has_value());

  const auto list = reports_now();
  ASSERT_EQ(list.size(), 2u);
  // The id of the run is the id of its first report.
  const std::string run_id = list[0].id;
  // Reports are added as their mappings begin: the first handler sees one id, the second sees two
  // under the same run id.
  EXPECT_EQ(running_in_handler,
            (std::vector<json>{{{"run_id", run_id}, {"report_ids", {list[0].id}}},
                               {{"run_id", run_id}, {"report_ids", {list[0].id, list[1].id}}}}));
  // The id maps of the run are kept per pair of tenants of its sign-ins.
  EXPECT_EQ(tenants_in_handler,
            (std::vector<std::string>{fake::k_source_tenant, fake::k_destination_tenant}));
  const auto progress = events.events_named("migration-progress");
  ASSERT_EQ(progress.size(), 2u);
  for (std::size_t i = 0; i < progress.size(); ++i) {
    SCOPED_TRACE(i);
    // Compared as text, which also fixes the order of the keys and the form of the number: 50 is
    // sent as 50.0.
    EXPECT_EQ(progress[i].payload,
              R"({"user":")" + list[i].mapping +
                  R"(","progress":50.0,"status":"Copying","item_migrated":"x","run_id":")" +
                  run_id + R"(","report_id":")" + list[i].id + R"("})");
  }
  ASSERT_TRUE(probe.running_at_completion.has_value());
  // The run is cleared before the event goes out, so a listener that asks on receiving it is told
  // that nothing is running.
  EXPECT_EQ(*probe.running_at_completion, nullptr);
  EXPECT_EQ(events.events().back().payload, "\"Done\"");
  EXPECT_EQ(probed.get_running_migration(), nullptr);
}

TEST_F(RunTest, ClosingTheApplicationEndsTheRunAtTheNextItemWithAnInterruptedReport) {
  std::promise<void> entered;
  handlers["test_workload"] = [&](Scope& scope) -> Status {
    scope.log("Item", "first", ItemStatus::migrated);
    // Set once only, which holds because the stop keeps the second mapping from reaching this
    // handler.
    entered.set_value();
    // A handler checks the stop request between its items.
    while (!scope.stop_requested()) std::this_thread::yield();
    return {};
  };
  EXPECT_TRUE(runner.stop_and_wait(std::chrono::milliseconds(0)));  // no run: nothing to wait for
  auto run = std::async(std::launch::async, [&] {
    return start(
        run_args(json::array({mapping_json("a@src", "a@dst"), mapping_json("b@src", "b@dst")})));
  });
  // Without this wait the stop could come before the run began and find nothing to stop.
  entered.get_future().wait();
  // True means the run ended within the limit. The handler leaves its loop because this call
  // raises the stop request.
  EXPECT_TRUE(runner.stop_and_wait(std::chrono::seconds(30)));
  ASSERT_TRUE(run.get().has_value());

  // The second mapping never started.
  const auto list = reports_now();
  ASSERT_EQ(list.size(), 1u);
  // The handler returned success, yet the report is interrupted: the stop request decides, and the
  // runner adds the second log entry itself.
  EXPECT_EQ(list[0].status, "Interrupted");
  ASSERT_EQ(list[0].logs.size(), 2u);
  EXPECT_EQ(list[0].logs[0].item_name, "first");
  EXPECT_EQ(list[0].logs[1].item_type, "test_workload");
  EXPECT_EQ(list[0].logs[1].item_name, "Workload");
  EXPECT_EQ(list[0].logs[1].status, "Failed");
  EXPECT_EQ(list[0].logs[1].error_message,
            "The application was closed before this migration ended");
  EXPECT_EQ(events.events().back().name, "migration-complete");

  // The next run is not stopped by the last one's request.
  handlers["test_workload"] = [](Scope& scope) -> Status {
    return scope.stop_requested() ? fail("stopped") : Status{};
  };
  ASSERT_TRUE(start(run_args(json::array({mapping_json("c@src", "c@dst")}))).has_value());
  EXPECT_EQ(reports_now().back().status, "Completed");
  // This is the check that counts. A handler's error would also leave the status "Completed", but
  // with a "Failed" entry in the log.
  EXPECT_TRUE(reports_now().back().logs.empty());
}

TEST_F(RunTest, ARefreshTokenRotatedDuringTheRunIsHandedBackForItsSide) {
  std::vector<std::tuple<std::string, std::string, std::string>> rotations;
  MigrationRunner rotating{RunServices{
      events, reports, settings, dir.path(), clock, sleeper, handlers,
      [&](std::string_view side, const base::Secret& started, const base::Secret& rotated) {
        // Copies the texts, so they can be compared after the run.
        rotations.emplace_back(std::string(side), started.reveal(), rotated.reveal());
      }}};
  handlers["test_workload"] = [](Scope& scope) -> Status {
    // Any request of a side takes a token from it.
    for (const auto* side : {&scope.source(), &scope.dest()}) {
      if (auto users = side->get(scope.graph() + "/users"); !users) return fail(users.error());
    }
    return {};
  };
  std::string refresh;
  {
    auto lock = cloud.lock();
    refresh = cloud.issue_refresh_token(fake::k_source_tenant, "public-app");
  }
  auto args = run_args(json::array({mapping_json("a@src", "a@dst")}));
  // Replaces the sign-in of the source alone; the destination keeps the one from `run_args`.
  args["sourceAuth"] = {{"type", "DeviceCode"},
                        {"tenant_id", fake::k_source_tenant},
                        {"client_id", "public-app"},
                        {"refresh_token", refresh},
                        {"token", ""},
                        {"expires_at", 0}};
  ASSERT_TRUE(rotating.start_migration(base::CommandArgs(args, "start_migration")).has_value());

  // Only the device-code side had a refresh token to rotate.
  ASSERT_EQ(rotations.size(), 1u);
  EXPECT_EQ(std::get<0>(rotations[0]), "source");
  // The callback gets the token the run started with beside the new one, so its receiver can tell
  // which was replaced.
  EXPECT_EQ(std::get<1>(rotations[0]), refresh);
  EXPECT_FALSE(std::get<2>(rotations[0]).empty());
  EXPECT_NE(std::get<2>(rotations[0]), refresh);
}

}  // namespace
}  // namespace halvora::engine
