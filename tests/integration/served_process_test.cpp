// The halvora program as a user runs it, one or two processes on one data directory: what
// reaches the disk, and when.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "served_halvora.hpp"
#include "temp_dir.hpp"

namespace halvora {
namespace {

using nlohmann::json;

struct FileState {
  std::string content;
  std::filesystem::file_time_type written;
  friend bool operator==(const FileState&, const FileState&) = default;
};

std::map<std::string, FileState> files_in(const std::filesystem::path& dir) {
  std::map<std::string, FileState> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().lexically_relative(dir).string()] = {
        {std::istreambuf_iterator<char>(in), {}}, entry.last_write_time()};
  }
  return files;
}

json reports_of(const testing::ServedHalvora& halvora) {
  const auto [status, reports] = halvora.call("get_migration_reports");
  EXPECT_EQ(status, 200);
  return reports;
}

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

TEST(ServedProcess, ARunThatHasAnsweredIsOnDiskWhateverHappensNext) {
  testing::TempDir data;
  constexpr std::size_t k_mappings = 30;
  {
    testing::ServedHalvora halvora(data.path());
    halvora.wait_until_serving();
    const auto [status, answer] = halvora.call("start_migration", run_args(k_mappings));
    halvora.kill_at_once();
    ASSERT_EQ(status, 200) << answer;
    EXPECT_EQ(halvora.wait().kind, base::ExitStatus::Kind::signalled);
  }
  testing::ServedHalvora restarted(data.path());
  restarted.wait_until_serving();
  const auto reports = reports_of(restarted);
  ASSERT_EQ(reports.size(), k_mappings);
  for (const auto& report : reports) {
    SCOPED_TRACE(report["mapping"].get<std::string>());
    EXPECT_EQ(report["status"], "Completed");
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
  ASSERT_EQ(
      first.call("complete_custom_migration_report", {{"reportId", id}, {"status", "Completed"}})
          .first,
      200);
  const auto before = files_in(data.path());
  ASSERT_TRUE(before.contains("migration_reports.json"));

  testing::ServedHalvora second(data.path());
  const auto ended = second.wait();
  EXPECT_EQ(ended.kind, base::ExitStatus::Kind::exited);
  EXPECT_EQ(ended.value, 101);
  const auto said = second.console().all();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "Another Halvora is already using the data directory " +
                             data.path().string() +
                             ". Close it first, or set HALVORA_DATA_DIR to another directory.");
  EXPECT_EQ(files_in(data.path()), before);
  EXPECT_EQ(reports_of(first).size(), 1u);

  // Another directory is no obstacle, and the directory is free again once the first has ended.
  testing::TempDir other;
  testing::ServedHalvora beside(other.path());
  beside.wait_until_serving();
  EXPECT_EQ(reports_of(beside).size(), 0u);
  first.call("exit_app");
  EXPECT_EQ(first.wait().value, 0);
  testing::ServedHalvora next(data.path());
  next.wait_until_serving();
  const auto reports = reports_of(next);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["id"], id);
}

}  // namespace
}  // namespace halvora
