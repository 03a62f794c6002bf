#include "halvora/workloads/drive/onedrive.hpp"

#include "halvora/engine/progress.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/drive/drive_copy.hpp"

namespace halvora::workloads::drive {

namespace {

std::string drive_url(const base::Settings& settings, engine::AccountKind kind,
                      const std::string& user_id) {
  if (kind == engine::AccountKind::personal) return graph::graph_v1(settings) + "/me/drive";
  return graph::graph_v1(settings) + "/users/" + net::encode_path_segment(user_id) + "/drive";
}

}  // namespace

Status migrate_onedrive(engine::WorkloadCall& call) {
  (void)engine::emit_event(
      call.events, engine::k_migration_progress,
      {call.mapping_label, 10.0, "Starting OneDrive Migration", "Connecting to Graph API..."});
  if (call.config.version_history == "All Versions") {
    call.reports.add_report_log(call.report_id, "Configuration", "Version History", "Warning",
                                "Standard API only migrates latest versions. Full version history "
                                "requires specialized SP API.");
  }
  migrate_drive_items(call,
                      {drive_url(call.settings, call.source_kind, call.mapping.source_id), "root",
                       drive_url(call.settings, call.dest_kind, call.mapping.dest_id), "root"});
  return {};
}

}  // namespace halvora::workloads::drive
