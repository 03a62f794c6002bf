/*
 * Drives the report commands through the JSON that a caller passes in and gets back, against a
 * real store in a temporary directory. A call wraps the arguments and the command name in
 * CommandArgs and hands them to the command with the fixture's store, so the calls of one test
 * build on each other: the id from the create call feeds the log and complete calls, and the
 * listing shows what they did. The fake clock is moved by hand, which makes the listed durations
 * exact.
 */
#include "halvora/engine/report_commands.hpp"

#include <gtest/gtest.h>

#include "fake_clock.hpp"
#include "temp_dir.hpp"

namespace halvora::engine {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class ReportCommandsTest : public ::testing::Test {
 protected:
  Result<json> call(Result<json> (*command)(const base::CommandArgs&, ReportStore&),
                    const char* name, const json& args) {
    // The name travels beside the function pointer because refusals quote it, so the two must be
    // given as a matching pair.
    return command(base::CommandArgs(args, name), *store);
  }
  // The empty braces make a null JSON value, not an empty object, so the listing command has to
  // accept null arguments.
  json reports() { return call(get_migration_reports, "get_migration_reports", {}).value(); }

  // Members are built in this order and destroyed in reverse: the store comes last because loading
  // it uses the other three, and it still saves pending changes while it ends.
  testing::TempDir dir;
  testing::FakeClock clock;
  testing::RecordingSleeper sleeper;  // returns at once and leaves the clock to the test
  std::unique_ptr<ReportStore> store = load_reports_on_setup(dir.path(), clock, sleeper);
};

TEST_F(ReportCommandsTest, ACustomReportIsCreatedLoggedAndCompleted) {
  EXPECT_EQ(reports(), json::array());
  const auto id = call(create_custom_migration_report, "create_custom_migration_report",
                       {{"workload", "Power BI Export"}, {"mapping", "Source"}});
  ASSERT_TRUE(id.has_value()) << id.error();
  ASSERT_TRUE(id->is_string());
  EXPECT_EQ(id->get<std::string>().size(), 36u);

  EXPECT_EQ(call(log_custom_migration_item, "log_custom_migration_item",
                 {{"reportId", *id},
                  {"itemType", "Power BI Report"},
                  {"itemName", "Sales"},
                  {"status", "Migrated"}}),
            json(nullptr));
  EXPECT_EQ(call(log_custom_migration_item, "log_custom_migration_item",
                 {{"reportId", *id},
                  {"itemType", "Power BI Report"},
                  {"itemName", "Costs"},
                  {"status", "Failed"},
                  {"error", "Export failed"}}),
            json(nullptr));
  EXPECT_EQ(call(log_custom_migration_item, "log_custom_migration_item",
                 {{"reportId", *id},
                  {"itemType", "Power BI Report"},
                  {"itemName", "Plan"},
                  {"status", "Skipped"},
                  {"error", nullptr}}),
            json(nullptr));
  // Nothing is completed yet, so the 75 seconds show up in the listing as a live 1m 15s.
  clock.advance(75s);

  auto report = reports().at(0);
  EXPECT_EQ(report["id"], *id);
  EXPECT_EQ(report["workload"], "Power BI Export");
  EXPECT_EQ(report["mapping"], "Source");
  EXPECT_EQ(report["source_type"], "Local System");
  EXPECT_EQ(report["dest_type"], "Power BI API");
  EXPECT_TRUE(report["config"].is_null());
  // Three items were logged, but the skipped one does not count.
  EXPECT_EQ(report["items_count"], 2);
  EXPECT_EQ(report["data_size"], "0 MB");
  EXPECT_EQ(report["status"], "In Progress");
  EXPECT_EQ(report["duration"], "1m 15s");
  ASSERT_EQ(report["logs"].size(), 3u);
  EXPECT_EQ(report["logs"][1]["error_message"], "Export failed");
  EXPECT_TRUE(report["logs"][2]["error_message"].is_null());

  EXPECT_EQ(call(complete_custom_migration_report, "complete_custom_migration_report",
                 {{"reportId", *id}, {"status", "Completed"}}),
            json(nullptr));
  // A duration that still ran would read 2m 15s after this step; completion has frozen it.
  clock.advance(60s);
  report = reports().at(0);
  EXPECT_EQ(report["status"], "Completed");
  EXPECT_EQ(report["duration"], "1m 15s");
}

TEST_F(ReportCommandsTest, RefuseArgumentsThatCannotBeRead) {
  struct Case {
    Result<json> (*command)(const base::CommandArgs&, ReportStore&);
    const char* name;
    json args;
    const char* error;
  };
  // Where several keys are missing, the first one read is named: the log call without reportId
  // also lacks status, yet its error speaks of reportId. An id such as "r" matches no report, but
  // the refusal is about the argument that cannot be read.
  const Case cases[] = {
      {create_custom_migration_report,
       "create_custom_migration_report",
       {{"mapping", "m"}},
       "invalid args `workload` for command `create_custom_migration_report`: command "
       "create_custom_migration_report missing required key workload"},
      {create_custom_migration_report,
       "create_custom_migration_report",
       {{"workload", "w"}, {"mapping", 1}},
       "invalid args `mapping` for command `create_custom_migration_report`: invalid type: "
       "integer `1`, expected a string"},
      {log_custom_migration_item,
       "log_custom_migration_item",
       {{"itemType", "t"}, {"itemName", "n"}},
       "invalid args `reportId` for command `log_custom_migration_item`: command "
       "log_custom_migration_item missing required key reportId"},
      {log_custom_migration_item,
       "log_custom_migration_item",
       {{"reportId", "r"}, {"itemType", "t"}, {"itemName", "n"}, {"status", "s"}, {"error", 5}},
       "invalid args `error` for command `log_custom_migration_item`: invalid type: integer "
       "`5`, expected a string"},
      {complete_custom_migration_report,
       "complete_custom_migration_report",
       {{"reportId", "r"}},
       "invalid args `status` for command `complete_custom_migration_report`: command "
       "complete_custom_migration_report missing required key status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto answer = call(c.command, c.name, c.args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text, c.error);
  }
  // The refused create calls must leave no half-made report behind.
  EXPECT_EQ(reports(), json::array());
}

}  // namespace
}  // namespace halvora::engine
