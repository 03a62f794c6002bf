#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::security {

// The "security" workload, once per run: eDiscovery cases and policies belong to the tenant, not
// to a mapping, so the first mapping does the work and each later one logs one "Skipped" entry
// naming it (kit::once_per_run). A case whose `displayName` the destination already has
// is "Skipped", and the create carries only the members a client may write (`displayName`,
// `description`, `externalId`). Then the DLP policies, retention policies and sensitivity labels
// are logged "Manual Action Required" for the exported Security & Compliance script. Always
// succeeds: failures are report entries.
Status migrate_security(engine::Scope& scope);

}  // namespace halvora::workloads::security
