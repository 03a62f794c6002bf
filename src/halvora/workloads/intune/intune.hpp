#pragma once

#include "halvora/base/result.hpp"
#include "halvora/workloads/kit/scope.hpp"

namespace halvora::workloads::intune {

// The "intune" workload for one mapping. Device management belongs to the tenant, not to a
// mapping, so every source object is created once per destination tenant: an object whose
// `displayName` and "@odata.type" the destination already has is "Skipped", which also makes a
// later mapping and a repeated run add nothing twice. In order: device configurations,
// compliance policies (with their scheduled actions), app protection policies (to the
// collection of their type, with their apps), mobile apps (store-synced and line-of-business
// apps are "Manual Action Required"), conditional-access policies (always created disabled;
// those naming source users, groups, locations or applications are "Manual Action Required")
// and, when the run asks for them, security baselines created from their templates. Always
// succeeds: failures are report entries.
Status migrate_intune(kit::Scope& scope);

}  // namespace halvora::workloads::intune
