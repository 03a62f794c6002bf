// The halvora program closed by a stop signal while a run copies a drive from the fake cloud: the
// copy ends between files, and the report on disk says the run was interrupted.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "drive_store.hpp"
#include "fake_cloud.hpp"
#include "served_halvora.hpp"
#include "temp_dir.hpp"

namespace halvora {
namespace {

using nlohmann::json;

constexpr int k_files = 1500;
// Each file's upload takes this long, so the whole copy would outlast the program's patience
// with a run at its end (30 s).
constexpr std::chrono::milliseconds k_upload_latency{100};

json onedrive_run(bool delta) {
  const json config = {
      {"deltaMigration", delta},
      {"itemsToMigrate", json::array()},
      {"processingOptions", json::array({"Maintain folder hierarchy"})},
      {"contentToMigrate", json::array({"Document Libraries & Files",
                                        "Folder Structure & Hierarchy", "Item Level Permissions"})},
      {"folderExclusions", ""},
      {"dateFrom", ""},
      {"dateTo", ""},
      {"modifiedDateFilter", "Migrate All Files"},
      {"versionHistory", "Latest Version Only"},
      {"extensionFilters", ""},
      {"concurrentThreads", "Standard (Recommended)"},
      {"errorThreshold", "Stop after 100 errors"},
      {"migrateSecurityBaselines", false}};
  const auto credential = [](const char* tenant, const char* client, const char* secret) {
    return json{{"type", "ClientSecret"},  {"tenant_id", tenant}, {"client_id", client},
                {"client_secret", secret}, {"token", ""},         {"expires_at", 0}};
  };
  return {
      {"workload", "onedrive"},
      {"mappings", json::array({{{"source_id", "alice"},
                                 {"source_email", "alice@source.example"},
                                 {"dest_id", "bob"},
                                 {"dest_email", "bob@destination.example"}}})},
      {"config", config},
      {"sourceAuth", credential(fake::k_source_tenant, "source-app", "source-secret")},
      {"destAuth", credential(fake::k_destination_tenant, "destination-app", "destination-secret")},
      {"sourceIsPersonal", false},
      {"destIsPersonal", false}};
}

json file_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  return json::parse(in, nullptr, false);
}

TEST(ServedStop, ASignalEndsADriveCopyBetweenFilesWithAnInterruptedReport) {
  for (const bool delta : {true, false}) {
    SCOPED_TRACE(delta ? "delta pass" : "folder walk");
    fake::FakeCloud cloud;
    {
      auto guard = cloud.lock();
      auto& drive = cloud.source().state<fake::DriveStore>();
      for (int i = 0; i < k_files; ++i) {
        drive.add_file("alice", "root", "file-" + std::to_string(i) + ".txt",
                       fake::Blob::bytes("content " + std::to_string(i)));
      }
    }
    cloud.faults().add(
        fake::Fault::latency(k_upload_latency).on("graph", "PUT", ".*/content").times(-1));
    const auto copied = [&cloud] {
      auto guard = cloud.lock();
      return cloud.destination().state<fake::DriveStore>().tree("bob").size();
    };

    testing::TempDir data;
    const auto settings = cloud.settings();
    testing::ServedHalvora halvora(
        data.path(), "0",
        {{"HALVORA_LOGIN_URL", settings.login_url}, {"HALVORA_GRAPH_URL", settings.graph_url}});
    halvora.wait_until_serving();
    auto run = std::async(std::launch::async,
                          [&] { return halvora.call("start_migration", onedrive_run(delta)); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (copied() < 5 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(copied(), 5u);

    const auto signalled = std::chrono::steady_clock::now();
    halvora.send_signal(SIGTERM);
    const auto ended = halvora.wait();
    const auto took = std::chrono::steady_clock::now() - signalled;
    (void)run.get();
    EXPECT_EQ(ended.kind, base::ExitStatus::Kind::exited);
    EXPECT_EQ(ended.value, 0);
    // Far less than the 30 s that the program grants a run that does not stop.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_LT(copied(), static_cast<std::size_t>(k_files / 2));

    const auto reports = file_json(data.path() / "migration_reports.json");
    ASSERT_EQ(reports.size(), 1u) << reports;
    EXPECT_EQ(reports[0]["status"], "Interrupted");
    const auto& logs = reports[0]["logs"];
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back()["error_message"],
              "The application was closed before this migration ended");
    // Every file copied has its entry, and no other file does.
    std::size_t migrated = 0;
    for (const auto& entry : logs) migrated += entry["item_type"] == "File";
    EXPECT_EQ(migrated, copied());
    // A pass cut short keeps no link: the next run offers the files left over again.
    if (const auto tokens = file_json(data.path() / "delta_tokens.json"); tokens.is_object()) {
      for (const auto& [key, link] : tokens["tokens"].items()) {
        EXPECT_FALSE(key.starts_with("drive_")) << key;
      }
    }
  }
}

}  // namespace
}  // namespace halvora
