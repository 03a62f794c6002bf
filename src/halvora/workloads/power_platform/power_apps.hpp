#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::power_platform {

// The "power_apps" workload for one mapping: lists the source tenant's apps through the Power
// Apps administration API (with a Power Platform token) and logs each "Manual Action Required",
// to be moved by exporting its package and importing it at the destination. Always succeeds.
Status migrate_power_apps(engine::Scope& scope);

}  // namespace halvora::workloads::power_platform
