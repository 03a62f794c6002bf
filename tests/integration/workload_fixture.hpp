#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloud_fixture.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/workload.hpp"
#include "recording_event_sink.hpp"
#include "temp_dir.hpp"

namespace halvora::testing {

// What a run lends a workload handler for one mapping, against the fake cloud: a report in a
// report store of its own, recorded events, and one credential per side.
class WorkloadTest : public CloudTest {
 protected:
  // A device-code sign-in of a member of the tenant: its tokens act for a signed-in user.
  std::unique_ptr<auth::SharedCredential> delegated_credential(const std::string& tenant,
                                                               const std::string& client) {
    auth::AuthCredential record;
    record.kind = auth::CredentialKind::device_code;
    record.tenant_id = tenant;
    record.client_id = client;
    record.refresh_token = base::Secret(cloud.issue_refresh_token(tenant, client));
    return std::make_unique<auth::SharedCredential>(std::move(record), settings, clock);
  }

  // The call of one mapping; a new report for each.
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
  engine::ReportStore reports{dir.path() / "migration_reports.json", {}, clock, sleeper};
  engine::DeltaStore delta_store{dir.path() / "delta_tokens.json", {}};
  RecordingEventSink events;
  base::PermitPool permits{2};
  engine::MigrationConfig config;
  engine::MappedUser mapping{"src-user", "alice@source.example", "dst-user",
                             "alice@dest.example"};
  std::string label = "alice@source.example ➔ alice@dest.example";
  std::unique_ptr<auth::SharedCredential> source = source_credential();
  std::unique_ptr<auth::SharedCredential> dest = destination_credential();
  std::optional<base::Secret> no_token;
  std::string report_id;
};

}  // namespace halvora::testing
