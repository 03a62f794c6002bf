#pragma once

// A workload run for one or more mappings against the fake cloud, as the migration run makes it:
// a report per mapping, the run's permits, delta store and credentials, and the report's entries
// and events to look at afterwards.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud_fixture.hpp"
#include "drive_store.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/workload.hpp"
#include "recording_event_sink.hpp"
#include "temp_dir.hpp"

namespace halvora::testing {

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

  Run run(const engine::WorkloadHandler& handler, const engine::MigrationConfig& options,
          const std::vector<engine::MappedUser>& mappings = {mapping()},
          engine::AccountKind source_kind = engine::AccountKind::business,
          engine::AccountKind dest_kind = engine::AccountKind::business) {
    Run result;
    auto source = source_credential();
    auto destination = destination_credential();
    auto delta = engine::load_delta_tokens(dir.path(), clock);
    base::PermitPool permits(engine::permit_count(options.concurrent_threads));
    const std::optional<base::Secret> no_token;
    for (const auto& row : mappings) {
      const auto label = engine::mapping_label(row);
      const auto id = reports.add_report({"test", label, "source", "destination", options, ""});
      engine::WorkloadCall call{http,        events,   row,         label,   *source,
                                *destination, options, permits,     reports, id,
                                *delta,       source_kind, dest_kind, no_token, no_token,
                                settings,     clock,   sleeper};
      if (auto handled = handler(call); !handled) {
        reports.add_report_log(id, "Workload", "Error", "Failed", handled.error());
      }
      reports.complete_report(id, "Completed");
      result.report_ids.push_back(id);
    }
    return result;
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
      tree[path] = item->kind == fake::DriveItemKind::file
                       ? "file " + std::to_string(item->content->size()) + " " +
                             item->content->digest()
                       : item->kind == fake::DriveItemKind::folder ? "folder" : "other";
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

  TempDir dir;
  RecordingSleeper report_sleeper;
  engine::ReportStore reports{dir.path() / engine::k_reports_file_name, {}, clock, report_sleeper};
  RecordingEventSink events;
};

}  // namespace halvora::testing
