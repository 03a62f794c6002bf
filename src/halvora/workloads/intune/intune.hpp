#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::intune {

// The "intune" workload, once per run: device management belongs to the tenant, not to a
// mapping, so the first mapping does the work and each later one logs one "Skipped" entry naming
// it (kit::once_per_run). Every source object is created once per destination tenant: the
// n-th source object of a `displayName` and "@odata.type" is the n-th such object of the
// destination, and one the destination has is "Skipped"; a nameless object is found again through
// the stored map, so a repeated run adds nothing twice. In order: device configurations, compliance
// policies (with their scheduled actions), app protection policies (to the collection of their
// type, with their apps), mobile apps (store-synced and line-of-business apps are "Manual Action
// Required"), conditional-access policies (always created disabled; those naming source users,
// groups, locations or applications are "Manual Action Required") and, when the run asks for them,
// security baselines (intents of a security baseline template) created from their templates.
// Ends between objects when the run is asked to stop. Always succeeds: failures are report
// entries.
Status migrate_intune(engine::Scope& scope);

}  // namespace halvora::workloads::intune
