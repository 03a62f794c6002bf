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

}  // namespace
}  // namespace halvora
