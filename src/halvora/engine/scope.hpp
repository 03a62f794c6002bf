#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "halvora/base/clock.hpp"
#include "halvora/base/event_sink.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/engine/delta_pages.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/engine/id_map_store.hpp"
#include "halvora/engine/item_status.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/engine/run_state.hpp"
#include "halvora/engine/sidecar_starter.hpp"
#include "halvora/graph/service.hpp"

namespace halvora::engine {

using auth::AccountKind;

struct RunResources;

// All that a workload receives for one mapping of a run. The run builds it from what it keeps
// (engine/run_resources.hpp) and holds every credential itself: a workload talks to the tenants
// only through source() and dest() and never fetches a token or sets a bearer. Safe to use from
// the threads of the mapping's copy; the permits and stores are shared with the whole run.
class Scope {
 public:
  Scope(RunResources& run, const MappedUser& mapping, std::string report_id,
        base::EventSink& events);
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Both sides as services; `for_resource` reaches Power BI and the Power Platform.
  const graph::Service& source() const;
  const graph::Service& dest() const;
  // Whether a side signed in as the application alone (a client secret) rather than as a user:
  // some services let only a signed-in user read or write what a workload copies.
  bool source_acts_as_application() const;
  bool dest_acts_as_application() const;

  const MappedUser& mapping() const { return m_mapping; }
  const std::string& label() const { return m_label; }  // "{source_email} ➔ {dest_email}"
  std::span<const MappedUser> run_mappings() const;     // every mapping of the run, in order
  const MigrationConfig& config() const;
  const base::Settings& settings() const;
  const std::string& graph() const { return m_graph; }  // "{graph_url}/v1.0"
  // "{graph}/me" for a personal account, else "{graph}/users/{id}" with the mapping's user.
  const std::string& source_user_url() const { return m_source_user_url; }
  const std::string& dest_user_url() const { return m_dest_user_url; }
  const base::Clock& clock() const;
  base::Sleeper& sleeper() const;

  // One entry of the mapping's report; every URL in the error text is redacted.
  void log(std::string_view item_type, std::string_view item_name, ItemStatus status,
           std::optional<std::string_view> error = std::nullopt) const;
  // A "Failed" entry: "{context}: {error text}", or the error text alone without a context.
  void log_failure(std::string_view item_type, std::string_view item_name, const Error& error,
                   std::string_view context = {}) const;
  // "migration-progress" for this mapping, or for a task of the run such as "Public Folders";
  // a refused event changes nothing.
  void progress(double percent, std::string status, std::string item) const;
  void progress_of(std::string task, double percent, std::string status, std::string item) const;
  // How many "Failed" entries the mapping's report holds so far.
  std::uint64_t failed_items() const;
  // Why the copy must end, once the report holds as many "Failed" entries as `errorThreshold`
  // allows; nothing before.
  std::optional<std::string> threshold_reached() const;
  // Where a delta pass of this mapping logs its entries about one collection.
  DeltaPassLog delta_log(std::string_view item_type, std::string_view item_name) const;

  // Whether the application is closing: a workload ends at its next item, leaving what is done.
  bool stop_requested() const { return stop_token().stop_requested(); }
  std::stop_token stop_token() const;
  // One permit per item being copied, across the whole run.
  base::PermitPool& permits() const;
  DeltaStore& delta_store() const;
  RunState& run_state() const;
  // The stored map, kept per pair of tenants.
  IdMapStore& id_maps() const;
  const TenantPair& tenants() const;

  // Quorvel with the run's Exchange Online tokens.
  const SidecarStarter& sidecar() const;
  // Deletes an upload session that did not end with its item (graph::abandon_upload_session).
  Status abandon_upload_session(const std::string& upload_url) const;

 private:
  RunResources& m_run;
  const MappedUser& m_mapping;
  const std::string m_label;
  const std::string m_report_id;
  base::EventSink& m_events;
  const std::string m_graph;
  const std::string m_source_user_url;
  const std::string m_dest_user_url;
};

// A workload's migrator for one mapping. It logs its own items; an error it returns is logged by
// the run as one "Failed" item of the report.
using WorkloadHandler = std::function<Status(Scope&)>;

}  // namespace halvora::engine
