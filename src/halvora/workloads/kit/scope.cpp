/*
 * Sets up one mapping's view of a run and forwards its reporting calls to what the run lent. The
 * constructor builds both services, the Graph base and the user URLs once; the rest is read
 * through the held reference, so the WorkloadCall must outlive the Scope. Both log calls end in
 * the redacting log(), and both progress calls in one event sender.
 */
#include "halvora/workloads/kit/scope.hpp"

#include "halvora/auth/shared_credential.hpp"
#include "halvora/base/redaction.hpp"
#include "halvora/engine/error_threshold.hpp"
#include "halvora/engine/progress.hpp"
#include "halvora/net/url.hpp"

namespace halvora::workloads::kit {

namespace {

std::string user_url(const std::string& graph, engine::AccountKind kind, std::string_view user_id) {
  if (kind == engine::AccountKind::personal) return graph + "/me";
  // Encoded so that a character such as '/' or '#' in the id cannot end the path segment.
  return graph + "/users/" + net::encode_path_segment(user_id);
}

}  // namespace

// Members are initialised in the order the header declares them, and later ones read earlier ones:
// both services take m_connection, and both user URLs read m_graph. Reordering those declarations
// could use a member before it is built.
Scope::Scope(engine::WorkloadCall& call)
    : m_call(call),
      m_connection{call.client, call.sleeper},
      m_source(m_connection, call.source_credential, call.source_kind),
      m_dest(m_connection, call.dest_credential, call.dest_kind),
      m_graph(graph::graph_v1(call.settings)),
      m_source_user_url(user_url(m_graph, call.source_kind, call.mapping.source_id)),
      m_dest_user_url(user_url(m_graph, call.dest_kind, call.mapping.dest_id)),
      m_tenants(call.tenants) {}

bool Scope::source_acts_as_application() const {
  return m_call.source_credential.kind() == auth::CredentialKind::client_secret;
}

bool Scope::dest_acts_as_application() const {
  return m_call.dest_credential.kind() == auth::CredentialKind::client_secret;
}

void Scope::log(std::string_view item_type, std::string_view item_name, engine::ItemStatus status,
                std::optional<std::string_view> error) const {
  // Only the error text is redacted; the item type and name are passed on as given.
  if (!error) return m_call.reports.add_report_log(m_call.report_id, item_type, item_name, status);
  m_call.reports.add_report_log(m_call.report_id, item_type, item_name, status,
                                base::redact_urls_in_text(*error));
}

void Scope::log_failure(std::string_view item_type, std::string_view item_name, const Error& error,
                        std::string_view context) const {
  // Both forms go through log(), so a URL in the context is redacted along with the error text.
  if (context.empty()) return log(item_type, item_name, engine::ItemStatus::failed, error.text);
  log(item_type, item_name, engine::ItemStatus::failed, std::string(context) + ": " + error.text);
}

void Scope::progress(double percent, std::string status, std::string item) const {
  progress_of(m_call.mapping_label, percent, std::move(status), std::move(item));
}

void Scope::progress_of(std::string task, double percent, std::string status,
                        std::string item) const {
  (void)engine::emit_event(m_call.events, engine::k_migration_progress,
                           {std::move(task), percent, std::move(status), std::move(item)});
}

std::optional<std::string> Scope::threshold_reached() const {
  return engine::check_error_threshold(m_call.reports, m_call.report_id,
                                       m_call.config.error_threshold);
}

}  // namespace halvora::workloads::kit
