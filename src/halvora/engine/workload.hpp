#pragma once

#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "halvora/auth/token_source.hpp"
#include "halvora/base/clock.hpp"
#include "halvora/base/event_sink.hpp"
#include "halvora/base/process_launcher.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/secret.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/engine/id_map_store.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/run_state.hpp"

namespace halvora::net {
class HttpClient;
}
namespace halvora::auth {
class SharedCredential;
}

namespace halvora::engine {

using auth::AccountKind;

// What a migration run lends a workload handler for one mapping. Everything is owned by the run
// and outlives the call; the permits, the report store and the delta store are shared with every
// other handler of the run, and so are the run state and the id maps.
struct WorkloadCall {
  net::HttpClient& client;  // the run's one client: connections are reused across mappings
  base::EventSink& events;  // "migration-progress" through emit_event
  const MappedUser& mapping;
  const std::string& mapping_label;  // "{source_email} ➔ {dest_email}": progress `user`
  auth::SharedCredential& source_credential;
  auth::SharedCredential& dest_credential;
  const MigrationConfig& config;
  base::PermitPool& permits;  // one permit per item being copied, across the whole run
  ReportStore& reports;
  const std::string& report_id;  // the mapping's report: every item is logged into it
  DeltaStore& delta_store;
  AccountKind source_kind;
  AccountKind dest_kind;
  // The Exchange Online tokens that the page sent; only the public-folder handler uses them.
  const std::optional<base::Secret>& source_outlook_token;
  const std::optional<base::Secret>& dest_outlook_token;
  const base::Settings& settings;
  const base::Clock& clock;
  base::Sleeper& sleeper;
  const std::string& run_id;  // the run's first report's id
  const TenantPair& tenants;
  RunState& run_state;
  IdMapStore& id_maps;
  // Asked when the application closes: the handler ends at its next item, leaving what it has
  // done logged.
  std::stop_token stop;
  // Every mapping of the run, in order; `mapping` is one of them.
  std::span<const MappedUser> run_mappings{};
  // Starts Quorvel; null where the application lends none.
  base::ProcessLauncher* sidecar_launcher = nullptr;
};

// A workload's migrator. It logs its own items; an error text it returns is logged by the run as
// one "Failed" item of the report.
using WorkloadHandler = std::function<Status(WorkloadCall&)>;

}  // namespace halvora::engine
