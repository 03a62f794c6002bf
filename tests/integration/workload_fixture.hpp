#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloud_fixture.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/run.hpp"
#include "halvora/engine/workload.hpp"
#include "recording_event_sink.hpp"
#include "temp_dir.hpp"

namespace halvora::testing {

// A workload against the fake cloud: run through start_migration with a dispatch table of its
// handler (the real command minus the page's dispatcher), or, for parts of a workload, with the
// loans of one mapping built here. Reports, delta links and events are the test's own.
class WorkloadTest : public CloudTest {
 protected:
  // The sign-in records that the page sends. A device-code sign-in is a member of the tenant:
  // its tokens act for a signed-in user.
  static nlohmann::json client_secret_auth(const std::string& tenant, const std::string& client,
                                           const std::string& secret) {
    return {{"type", "ClientSecret"}, {"tenant_id", tenant}, {"client_id", client},
            {"client_secret", secret}, {"token", ""},       {"expires_at", 0}};
  }
  nlohmann::json device_code_auth(const std::string& tenant, const std::string& client) {
    return {{"type", "DeviceCode"},
            {"tenant_id", tenant},
            {"client_id", client},
            {"refresh_token", cloud.issue_refresh_token(tenant, client)},
            {"token", ""},
            {"expires_at", 0}};
  }

  // start_migration of `workload` over the one mapping, with `handler` as its migrator.
  void run(const std::string& workload, engine::WorkloadHandler handler) {
    handlers[workload] = std::move(handler);
    const nlohmann::json args = {
        {"workload", workload},
        {"mappings", nlohmann::json::array({{{"source_id", mapping.source_id},
                                              {"source_email", mapping.source_email},
                                              {"dest_id", mapping.dest_id},
                                              {"dest_email", mapping.dest_email}}})},
        {"config", nlohmann::json::parse(engine::to_json(config).dump())},
        {"sourceAuth", source_auth},
        {"destAuth", dest_auth},
        {"sourceIsPersonal", false},
        {"destIsPersonal", false}};
    const auto answer = runner.start_migration(base::CommandArgs(args, "start_migration"));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    report_id = reports.reports_with_live_durations().back().id;
  }

  // The loans of one mapping, for the parts of a workload that have no handler of their own.
  engine::WorkloadCall workload_call() {
    report_id = reports.add_report({"mailboxes", label, "", "", config, ""});
    return {http,        events,      mapping, label,   *source, *dest,
            config,      permits,     reports, report_id, delta_store,
            engine::AccountKind::business, engine::AccountKind::business,
            no_token,    no_token,    settings, clock,  sleeper};
  }

  std::vector<engine::MigrationLogEntry> logs() {
    for (auto& report : reports.reports_with_live_durations()) {
      if (report.id == report_id) return report.logs;
    }
    return {};
  }
  // The entries of one status, as "type|name".
  std::vector<std::string> entries(std::string_view status) {
    std::vector<std::string> found;
    for (const auto& entry : logs()) {
      if (entry.status == status) found.push_back(entry.item_type + "|" + entry.item_name);
    }
    return found;
  }
  std::vector<double> progress_values() {
    std::vector<double> values;
    for (const auto& event : events.events_named("migration-progress")) {
      values.push_back(event.json()["progress"].get<double>());
    }
    return values;
  }

  TempDir dir;
  RecordingSleeper store_sleeper;
  engine::ReportStore reports{dir.path() / "migration_reports.json", {}, clock, store_sleeper};
  RecordingEventSink events;
  engine::MigrationConfig config;
  engine::MappedUser mapping{"src-user", "alice@source.example", "dst-user",
                             "alice@dest.example"};
  std::string report_id;

  // For start_migration.
  nlohmann::json source_auth =
      client_secret_auth(fake::k_source_tenant, "source-app", "source-secret");
  nlohmann::json dest_auth =
      client_secret_auth(fake::k_destination_tenant, "destination-app", "destination-secret");
  engine::DispatchTable handlers;
  engine::MigrationRunner runner{
      engine::RunServices{events, reports, settings, dir.path(), clock, sleeper, handlers}};

  // For workload_call().
  engine::DeltaStore delta_store{dir.path() / "delta_tokens.json", {}};
  base::PermitPool permits{2};
  std::string label = "alice@source.example ➔ alice@dest.example";
  std::unique_ptr<auth::SharedCredential> source = source_credential();
  std::unique_ptr<auth::SharedCredential> dest = destination_credential();
  std::optional<base::Secret> no_token;
};

}  // namespace halvora::testing
