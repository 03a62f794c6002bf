#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/engine/item_status.hpp"
#include "halvora/engine/workload.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/workloads/kit/scope.hpp"

namespace halvora::workloads::sharepoint {

// One mapping of a source site to a destination site, as every step of the SharePoint workload
// reads and writes it: both sides as services, the sites' Graph URLs (ids encoded as one path
// segment each), and the mapping's progress events and report entries.
class SiteRun {
 public:
  explicit SiteRun(kit::Scope& scope);

  engine::WorkloadCall& call() const { return m_scope.call(); }
  const kit::Scope& scope() const { return m_scope; }
  const graph::Service& source() const { return m_scope.source(); }
  const graph::Service& dest() const { return m_scope.dest(); }
  // "{graph}/v1.0/sites/{id}" and "{graph}/beta/sites/{id}" of each side.
  const std::string& source_site() const { return m_source_site; }
  const std::string& dest_site() const { return m_dest_site; }
  const std::string& source_site_beta() const { return m_source_site_beta; }
  const std::string& dest_site_beta() const { return m_dest_site_beta; }
  const std::string& graph_v1() const { return m_scope.graph(); }

  // Whether `contentToMigrate` selects the category: empty selects all, else an exact entry.
  bool selected(std::string_view category) const;

  // A "migration-progress" event under the mapping's label.
  void emit(double progress, std::string status, std::string item) const;
  // One report entry; an error text has the credentials of any URL in it removed.
  void log(std::string_view type, std::string_view name, engine::ItemStatus status,
           std::optional<std::string_view> error = std::nullopt) const;

 private:
  kit::Scope& m_scope;
  std::string m_source_site;
  std::string m_dest_site;
  std::string m_source_site_beta;
  std::string m_dest_site_beta;
};

// The texts separated by ", ".
std::string joined(const std::vector<std::string>& texts);

}  // namespace halvora::workloads::sharepoint
