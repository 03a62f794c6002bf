#include "halvora/workloads/sharepoint/site_run.hpp"

#include <algorithm>
#include <utility>

#include "halvora/auth/shared_credential.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/base/redaction.hpp"
#include "halvora/engine/progress.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/net/url.hpp"

namespace halvora::workloads::sharepoint {

namespace {

std::string site_url(const std::string& endpoint, const std::string& site_id) {
  return endpoint + "/sites/" + net::encode_path_segment(site_id);
}

}  // namespace

SiteRun::SiteRun(engine::WorkloadCall& call)
    : m_call(call),
      m_source(graph::Connection{call.client, call.sleeper}, call.source_credential,
               call.source_kind),
      m_dest(graph::Connection{call.client, call.sleeper}, call.dest_credential, call.dest_kind),
      m_graph_v1(graph::graph_v1(call.settings)),
      m_source_site(site_url(m_graph_v1, call.mapping.source_id)),
      m_dest_site(site_url(m_graph_v1, call.mapping.dest_id)),
      m_source_site_beta(site_url(call.settings.graph_url + "/beta", call.mapping.source_id)),
      m_dest_site_beta(site_url(call.settings.graph_url + "/beta", call.mapping.dest_id)) {}

bool SiteRun::selected(std::string_view category) const {
  const auto& chosen = m_call.config.content_to_migrate;
  return chosen.empty() || std::ranges::find(chosen, category) != chosen.end();
}

void SiteRun::emit(double progress, std::string status, std::string item) const {
  engine::emit_event(m_call.events, engine::k_migration_progress,
                     {m_call.mapping_label, progress, std::move(status), std::move(item)});
}

void SiteRun::log(std::string_view type, std::string_view name, engine::ItemStatus status,
                  std::optional<std::string> error) const {
  if (error) error = base::redact_urls_in_text(*error);
  m_call.reports.add_report_log(m_call.report_id, type, name, status, error);
}

std::string joined(const std::vector<std::string>& texts) {
  std::string text;
  for (const auto& one : texts) text += (text.empty() ? "" : ", ") + one;
  return text;
}

}  // namespace halvora::workloads::sharepoint
