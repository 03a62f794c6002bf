#pragma once

#include "halvora/base/result.hpp"
#include "halvora/workloads/kit/scope.hpp"

namespace halvora::workloads::security {

// The "security" workload for one mapping. eDiscovery cases belong to the tenant, not to a
// mapping, so each source case is created once per destination tenant: a case whose
// `displayName` the destination already has is "Skipped", and the create carries only the
// members a client may write (`displayName`, `description`, `externalId`). Then the DLP
// policies, retention policies and sensitivity labels are logged "Manual Action Required" for
// the exported Security & Compliance script. Always succeeds: failures are report entries.
Status migrate_security(kit::Scope& scope);

}  // namespace halvora::workloads::security
