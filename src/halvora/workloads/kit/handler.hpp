#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/workload.hpp"
#include "halvora/workloads/kit/scope.hpp"

namespace halvora::workloads::kit {

// A workload written as `Status migrate_x(kit::Scope&)`.
using ScopedMigrator = Status (*)(Scope&);

// The engine's handler for such a workload: each call builds the mapping's scope and runs it.
inline engine::WorkloadHandler handler(ScopedMigrator migrate) {
  return [migrate](engine::WorkloadCall& call) -> Status {
    Scope scope(call);
    return migrate(scope);
  };
}

}  // namespace halvora::workloads::kit
