#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halvora/base/result.hpp"
#include "halvora/engine/delta_pages.hpp"
#include "halvora/engine/id_map_store.hpp"
#include "halvora/engine/item_status.hpp"
#include "halvora/engine/run_state.hpp"
#include "halvora/engine/workload.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/graph/service.hpp"

namespace halvora::workloads::kit {

// Everything a workload needs for one mapping, built from what the run lends it: both sides as
// services, the mapping's report with redacting log calls, progress events, the error threshold,
// the permits, the stop request and the run's shared stores. A workload talks to the services
// only through source() and dest(): it never fetches a token or sets a bearer itself.
class Scope {
 public:
  explicit Scope(engine::WorkloadCall& call);
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  const graph::Service& source() const { return m_source; }
  const graph::Service& dest() const { return m_dest; }
  const graph::Connection& connection() const { return m_connection; }
  // Whether a side signed in as the application alone (a client secret) rather than as a user:
  // some services let only a signed-in user read or write what a workload copies.
  bool source_acts_as_application() const;
  bool dest_acts_as_application() const;

  const engine::MappedUser& mapping() const { return m_call.mapping; }
  const std::string& label() const { return m_call.mapping_label; }
  const engine::MigrationConfig& config() const { return m_call.config; }
  const base::Settings& settings() const { return m_call.settings; }
  // The Graph endpoint of the settings: "{graph_url}/v1.0".
  const std::string& graph() const { return m_graph; }
  // "{graph}/me" for a personal account, else "{graph}/users/{id}" with the mapping's user.
  const std::string& source_user_url() const { return m_source_user_url; }
  const std::string& dest_user_url() const { return m_dest_user_url; }
  const engine::TenantPair& tenants() const { return m_tenants; }
  const base::Clock& clock() const { return m_call.clock; }
  base::Sleeper& sleeper() const { return m_call.sleeper; }

  const std::string& run_id() const { return m_call.run_id; }
  const std::string& report_id() const { return m_call.report_id; }

  // One entry of the mapping's report; every URL in the error text is redacted.
  void log(std::string_view item_type, std::string_view item_name, engine::ItemStatus status,
           std::optional<std::string_view> error = std::nullopt) const;
  // A "Failed" entry for `error`: "{context}: {error text}", or the error text alone when there
  // is no context.
  void log_failure(std::string_view item_type, std::string_view item_name, const Error& error,
                   std::string_view context = {}) const;
  // "migration-progress" for this mapping; a refused event changes nothing.
  void progress(double percent, std::string status, std::string item) const;
  // The same about a task of the run rather than the mapping, such as "Public Folders".
  void progress_of(std::string task, double percent, std::string status, std::string item) const;

  // Why the copy must end, once the report holds as many "Failed" entries as `errorThreshold`
  // allows; nothing before.
  std::optional<std::string> threshold_reached() const;
  // Where a delta pass of this mapping logs its entries about one collection.
  engine::DeltaPassLog delta_log(std::string_view item_type, std::string_view item_name) const {
    return {m_call.reports, m_call.report_id, item_type, item_name};
  }
  // Whether the application is closing: a handler ends at its next item, leaving what is done.
  bool stop_requested() const { return m_call.stop.stop_requested(); }

  // One permit per item being copied, across the whole run.
  base::PermitPool& permits() const { return m_call.permits; }
  engine::DeltaStore& delta_store() const { return m_call.delta_store; }
  engine::RunState& run_state() const { return m_call.run_state; }
  engine::IdMapStore& id_maps() const { return m_call.id_maps; }

  // What the run lent, for code that takes it whole.
  engine::WorkloadCall& call() const { return m_call; }

 private:
  engine::WorkloadCall& m_call;
  graph::Connection m_connection;
  graph::Service m_source;
  graph::Service m_dest;
  std::string m_graph;
  std::string m_source_user_url;
  std::string m_dest_user_url;
  engine::TenantPair m_tenants;
};

}  // namespace halvora::workloads::kit
