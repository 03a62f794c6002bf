#pragma once

// A workload run through start_migration against the fake cloud, as the page starts it, and the
// reports, entries and events to look at afterwards.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud_fixture.hpp"
#include "drive_store.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/run.hpp"
#include "halvora/registry/workload_table.hpp"
#include "recording_event_sink.hpp"
#include "temp_dir.hpp"

namespace halvora::testing {

// The `mappings` argument of start_migration as the page sends it.
inline nlohmann::json mappings_json(const std::vector<engine::MappedUser>& mappings) {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& row : mappings) {
    rows.push_back({{"source_id", row.source_id},
                    {"source_email", row.source_email},
                    {"dest_id", row.dest_id},
                    {"dest_email", row.dest_email}});
  }
  return rows;
}

class WorkloadTest : public CloudTest {
 protected:
  struct Run {
    std::vector<std::string> report_ids;  // one per mapping, in order
  };

  static engine::MappedUser mapping(const std::string& source_id = "alice",
                                    const std::string& dest_id = "bob") {
    return {source_id, source_id + "@source.example", dest_id, dest_id + "@destination.example"};
  }

  // Options as the settings screen sends them by default: everything, 4 threads, no limit.
  static engine::MigrationConfig config() {
    engine::MigrationConfig c;
    c.concurrent_threads = "4";
    c.error_threshold = "No limit";
    c.version_history = "Latest Version Only";
    c.modified_date_filter = "Migrate All Files";
    return c;
  }

  // start_migration with the workload's key, as the page calls it; the reports it added, each
  // "Completed".
  Run run(const std::string& workload, const engine::MigrationConfig& options,
          const std::vector<engine::MappedUser>& mappings = {mapping()},
          engine::AccountKind source_kind = engine::AccountKind::business,
          engine::AccountKind dest_kind = engine::AccountKind::business) {
    auto result = start(workload, options, mappings, source_kind, dest_kind);
    for (const auto& id : result.report_ids) EXPECT_EQ(status_of(id), "Completed");
    EXPECT_EQ(result.report_ids.size(), mappings.size());
    return result;
  }

  // The same, whatever becomes of the run (a stop request ends it before its last mapping).
  Run start(const std::string& workload, const engine::MigrationConfig& options,
            const std::vector<engine::MappedUser>& mappings = {mapping()},
            engine::AccountKind source_kind = engine::AccountKind::business,
            engine::AccountKind dest_kind = engine::AccountKind::business) {
    const nlohmann::json args = {{"workload", workload},
                                 {"mappings", mappings_json(mappings)},
                                 {"config", engine::to_json(options)},
                                 {"sourceAuth", source_auth},
                                 {"destAuth", dest_auth},
                                 {"sourceIsPersonal", source_kind == engine::AccountKind::personal},
                                 {"destIsPersonal", dest_kind == engine::AccountKind::personal}};
    const auto before = reports.reports_with_live_durations().size();
    const auto answered = runner.start_migration(base::CommandArgs(args, "start_migration"));
    EXPECT_TRUE(answered.has_value()) << answered.error();
    Run result;
    const auto after = reports.reports_with_live_durations();
    for (auto i = before; i < after.size(); ++i) result.report_ids.push_back(after[i].id);
    return result;
  }

  std::string status_of(const std::string& report_id) const {
    for (const auto& report : reports.reports_with_live_durations()) {
      if (report.id == report_id) return report.status;
    }
    return "";
  }

  std::vector<engine::MigrationLogEntry> entries(const std::string& report_id) const {
    for (auto& report : reports.reports_with_live_durations()) {
      if (report.id == report_id) return report.logs;
    }
    return {};
  }
  // "{item_type}|{item_name}|{status}|{error}" of each entry, in order.
  std::vector<std::string> lines(const std::string& report_id) const {
    std::vector<std::string> out;
    for (const auto& e : entries(report_id)) {
      out.push_back(e.item_type + "|" + e.item_name + "|" + e.status + "|" +
                    e.error_message.value_or(""));
    }
    return out;
  }
  // "{item_type}|{item_name}" of the entries with one status, in order.
  std::vector<std::string> with_status(const std::string& report_id,
                                       std::string_view status) const {
    std::vector<std::string> out;
    for (const auto& e : entries(report_id)) {
      if (e.status == status) out.push_back(e.item_type + "|" + e.item_name);
    }
    return out;
  }
  std::vector<nlohmann::json> progress_events() const {
    std::vector<nlohmann::json> out;
    for (const auto& event : events.events_named("migration-progress")) out.push_back(event.json());
    return out;
  }

  // What a drive holds, by path: "folder", or "file {size} {sha256}".
  std::map<std::string, std::string> drive_tree(fake::Tenant& tenant, const std::string& drive) {
    auto guard = cloud.lock();
    std::map<std::string, std::string> tree;
    for (const auto& [path, item] : tenant.state<fake::DriveStore>().tree(drive)) {
      tree[path] =
          item->kind == fake::DriveItemKind::file
              ? "file " + std::to_string(item->content->size()) + " " + item->content->digest()
          : item->kind == fake::DriveItemKind::folder ? "folder"
                                                      : "other";
    }
    return tree;
  }
  fake::DriveStore& source_drive() { return cloud.source().state<fake::DriveStore>(); }
  fake::DriveStore& destination_drive() { return cloud.destination().state<fake::DriveStore>(); }

  // No request to a pre-authenticated host carried a token, and no stored text carries the
  // credential of such a URL.
  void expect_no_leaks() {
    for (const auto& request : cloud.log().all()) {
      if (request.host == "download" || request.host == "upload") {
        EXPECT_FALSE(request.header("Authorization").has_value())
            << request.method << " " << request.path;
      }
    }
    for (const auto& report : reports.reports_with_live_durations()) {
      for (const auto& entry : report.logs) {
        EXPECT_EQ(entry.error_message.value_or("").find("tempauth"), std::string::npos)
            << *entry.error_message;
      }
    }
  }

  // A device-code sign-in of a member of the tenant: its tokens act for the signed-in user.
  nlohmann::json device_code_auth(const std::string& tenant, const std::string& client) {
    return {{"type", "DeviceCode"}, {"tenant_id", tenant},
            {"client_id", client},  {"refresh_token", cloud.issue_refresh_token(tenant, client)},
            {"token", ""},          {"expires_at", 0}};
  }

  TempDir dir;
  // The sign-ins that run() sends: the applications of the two tenants unless a test says
  // otherwise.
  nlohmann::json source_auth = source_auth_json();
  nlohmann::json dest_auth = destination_auth_json();
  RecordingSleeper report_sleeper;
  engine::ReportStore reports{dir.path() / engine::k_reports_file_name, {}, clock, report_sleeper};
  RecordingEventSink events;
  // The workloads of the application's own dispatch table.
  engine::MigrationRunner runner{engine::RunServices{events, reports, settings, dir.path(), clock,
                                                     sleeper, registry::workload_table()}};
};

}  // namespace halvora::testing
