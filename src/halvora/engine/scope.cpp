/*
 * Answers what a workload asks about one mapping, mostly by forwarding to the RunResources that
 * the whole run shares. What belongs to the mapping alone, such as its label and the user
 * addresses of both sides, is worked out once in the constructor. log_failure goes through log,
 * which redacts the error text before it reaches the report, and progress events go to the sink
 * given by the run. The resources, the mapping and the sink are held by reference and must outlive
 * the Scope.
 */
#include "halvora/engine/scope.hpp"

#include <utility>

#include "halvora/base/redaction.hpp"
#include "halvora/engine/error_threshold.hpp"
#include "halvora/engine/progress.hpp"
#include "halvora/engine/run_resources.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/graph/upload.hpp"
#include "halvora/net/url.hpp"

namespace halvora::engine {

namespace {

// For a personal account user_id is not read at all. Otherwise it is encoded first, so that its
// characters stay within one path segment.
std::string user_url(const std::string& graph, AccountKind kind, std::string_view user_id) {
  if (kind == AccountKind::personal) return graph + "/me";
  return graph + "/users/" + net::encode_path_segment(user_id);
}

}  // namespace

// Members are initialized in the order the class declares them: m_graph has to stay declared
// before the two user addresses, which are built from it.
Scope::Scope(RunResources& run, const MappedUser& mapping, std::string report_id,
             base::EventSink& events)
    : m_run(run),
      m_mapping(mapping),
      m_label(mapping_label(mapping)),
      m_report_id(std::move(report_id)),
      m_events(events),
      m_graph(graph::graph_v1(run.settings)),
      m_source_user_url(user_url(m_graph, run.source.account_kind(), mapping.source_id)),
      m_dest_user_url(user_url(m_graph, run.dest.account_kind(), mapping.dest_id)) {}

const graph::Service& Scope::source() const { return m_run.source; }
const graph::Service& Scope::dest() const { return m_run.dest; }

bool Scope::source_acts_as_application() const {
  return m_run.source_credential_kind == auth::CredentialKind::client_secret;
}

bool Scope::dest_acts_as_application() const {
  return m_run.dest_credential_kind == auth::CredentialKind::client_secret;
}

std::span<const MappedUser> Scope::run_mappings() const { return m_run.mappings; }
const MigrationConfig& Scope::config() const { return m_run.config; }
const base::Settings& Scope::settings() const { return m_run.settings; }
const base::Clock& Scope::clock() const { return m_run.clock; }
// RunResources has no sleeper of its own. run_migration builds both services over the same
// connection, so the source's sleeper is also the destination's.
base::Sleeper& Scope::sleeper() const { return m_run.source.connection().sleeper; }

void Scope::log(std::string_view item_type, std::string_view item_name, ItemStatus status,
                std::optional<std::string_view> error) const {
  if (!error) return m_run.reports.add_report_log(m_report_id, item_type, item_name, status);
  m_run.reports.add_report_log(m_report_id, item_type, item_name, status,
                               base::redact_urls_in_text(*error));
}

void Scope::log_failure(std::string_view item_type, std::string_view item_name, const Error& error,
                        std::string_view context) const {
  if (context.empty()) return log(item_type, item_name, ItemStatus::failed, error.text);
  // The context "Calendar" with the error text "timeout" is logged as "Calendar: timeout"; log
  // then redacts the joined text, context included.
  log(item_type, item_name, ItemStatus::failed, std::string(context) + ": " + error.text);
}

void Scope::progress(double percent, std::string status, std::string item) const {
  progress_of(m_label, percent, std::move(status), std::move(item));
}

void Scope::progress_of(std::string task, double percent, std::string status,
                        std::string item) const {
  (void)emit_event(m_events, k_migration_progress,
                   {std::move(task), percent, std::move(status), std::move(item)});
}

std::uint64_t Scope::failed_items() const { return m_run.reports.failed_items(m_report_id); }

// Only this mapping's report is counted, so failures of earlier mappings do not use up its
// threshold.
std::optional<std::string> Scope::threshold_reached() const {
  return check_error_threshold(m_run.reports, m_report_id, m_run.config.error_threshold);
}

DeltaPassLog Scope::delta_log(std::string_view item_type, std::string_view item_name) const {
  return {m_run.reports, m_report_id, item_type, item_name};
}

std::stop_token Scope::stop_token() const { return m_run.stop; }
base::PermitPool& Scope::permits() const { return m_run.permits; }
DeltaStore& Scope::delta_store() const { return m_run.delta_store; }
RunState& Scope::run_state() const { return m_run.run_state; }
IdMapStore& Scope::id_maps() const { return m_run.id_maps; }
const TenantPair& Scope::tenants() const { return m_run.tenants; }

const SidecarStarter& Scope::sidecar() const { return m_run.sidecar; }

Status Scope::abandon_upload_session(const std::string& upload_url) const {
  // The session was opened on the side being written to, so the destination's connection makes the
  // call.
  return graph::abandon_upload_session(m_run.dest.connection(), upload_url);
}

}  // namespace halvora::engine
