/*
 * Builds a mapping's four site URLs once, at construction, and later answers from the run's
 * settings whether a category of content is chosen.
 */
#include "halvora/workloads/sharepoint/site_run.hpp"

#include <algorithm>

#include "halvora/net/url.hpp"

namespace halvora::workloads::sharepoint {

namespace {

std::string site_url(const std::string& endpoint, const std::string& site_id) {
  return endpoint + "/sites/" + net::encode_path_segment(site_id);
}

}  // namespace

// Only a reference to the scope is kept, and selected() reads the configuration through it on each
// call, so the scope must outlive this object. The beta URLs start from the settings' own root
// because scope.graph() already ends in a version.
SiteRun::SiteRun(const engine::Scope& scope)
    : m_scope(scope),
      m_source_site(site_url(scope.graph(), scope.mapping().source_id)),
      m_dest_site(site_url(scope.graph(), scope.mapping().dest_id)),
      m_source_site_beta(site_url(scope.settings().graph_url + "/beta", scope.mapping().source_id)),
      m_dest_site_beta(site_url(scope.settings().graph_url + "/beta", scope.mapping().dest_id)) {}

bool SiteRun::selected(std::string_view category) const {
  const auto& chosen = m_scope.config().content_to_migrate;
  return chosen.empty() || std::ranges::find(chosen, category) != chosen.end();
}

std::string joined(const std::vector<std::string>& texts) {
  std::string text;
  for (const auto& one : texts) text += (text.empty() ? "" : ", ") + one;
  return text;
}

}  // namespace halvora::workloads::sharepoint
