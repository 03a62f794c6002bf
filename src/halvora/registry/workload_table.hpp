#pragma once

#include "halvora/engine/run.hpp"

namespace halvora::registry {

// The migrator of every workload key that a run can carry; a key without a row is logged as
// skipped by the run.
const engine::DispatchTable& workload_table();

}  // namespace halvora::registry
