#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "halvora/auth/token_source.hpp"
#include "halvora/base/clock.hpp"
#include "halvora/base/event_sink.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/secret.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/engine/report_store.hpp"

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
// other handler of the run.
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
  // Every mapping of the run, in order; `mapping` is one of them.
  std::span<const MappedUser> run_mappings{};
};

// Whether the call is for the run's first mapping: the report that takes what a run logs once.
inline bool first_mapping_of_run(const WorkloadCall& call) {
  return call.run_mappings.empty() || &call.mapping == &call.run_mappings.front();
}

// A workload's migrator. It logs its own items; an error text it returns is logged by the run as
// one "Failed" item of the report.
using WorkloadHandler = std::function<Status(WorkloadCall&)>;

}  // namespace halvora::engine
