#pragma once

#include <span>
#include <stop_token>

#include "halvora/auth/auth_credential.hpp"
#include "halvora/base/clock.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/engine/id_map_store.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/run_state.hpp"
#include "halvora/engine/sidecar_starter.hpp"
#include "halvora/graph/service.hpp"

namespace halvora::engine {

// What a run keeps for the scopes of its mappings. Only the run builds it (and code that stands
// in for a run, such as a benchmark); a workload sees it only through engine::Scope. Everything
// is owned by the run and outlives every scope; the permits, the report and delta stores, the run
// state and the id maps are shared by every mapping of the run.
struct RunResources {
  // Both sides over the run's one HTTP client, so connections are reused across mappings. The
  // credentials behind them stay with the run.
  graph::Service source;
  graph::Service dest;
  auth::CredentialKind source_credential_kind;
  auth::CredentialKind dest_credential_kind;
  const base::Settings& settings;
  const base::Clock& clock;
  const MigrationConfig& config;
  std::span<const MappedUser> mappings;  // every mapping of the run, in order
  TenantPair tenants;                    // of the two sign-ins
  base::PermitPool& permits;             // one permit per item being copied
  ReportStore& reports;
  DeltaStore& delta_store;
  RunState& run_state;
  IdMapStore& id_maps;
  const SidecarStarter& sidecar;
  std::stop_token stop;  // asked when the application closes
};

}  // namespace halvora::engine
