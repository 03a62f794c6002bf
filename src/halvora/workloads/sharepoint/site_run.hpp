#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "halvora/engine/scope.hpp"

namespace halvora::workloads::sharepoint {

// The sites of one SharePoint mapping as every step of the workload reads and writes them: the
// sites' Graph URLs (ids encoded as one path segment each) and the content the settings choose.
class SiteRun {
 public:
  explicit SiteRun(const engine::Scope& scope);

  const engine::Scope& scope() const { return m_scope; }
  // "{graph}/v1.0/sites/{id}" and "{graph}/beta/sites/{id}" of each side.
  const std::string& source_site() const { return m_source_site; }
  const std::string& dest_site() const { return m_dest_site; }
  const std::string& source_site_beta() const { return m_source_site_beta; }
  const std::string& dest_site_beta() const { return m_dest_site_beta; }

  // Whether `contentToMigrate` selects the category: empty selects all, else an exact entry.
  bool selected(std::string_view category) const;

 private:
  const engine::Scope& m_scope;
  std::string m_source_site;
  std::string m_dest_site;
  std::string m_source_site_beta;
  std::string m_dest_site_beta;
};

// The texts separated by ", ".
std::string joined(const std::vector<std::string>& texts);

}  // namespace halvora::workloads::sharepoint
