#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::powerbi {

// The "powerbi" workload for one mapping: lists the source tenant's Power BI reports (with a
// Power BI token) and logs each "Manual Action Required", to be moved with the Power BI export
// and import. Always succeeds.
Status migrate_powerbi(engine::Scope& scope);

}  // namespace halvora::workloads::powerbi
