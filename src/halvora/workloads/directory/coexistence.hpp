#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::directory {

// The "coexistence" workload for one mapping. The source tenant's enabled members (not its own
// guests, not disabled accounts) are invited into the destination as guests and written as
// contacts into the mapped destination mailbox; people the destination already has, by address,
// are "Skipped", so a later mapping and a repeated run add nothing twice. Organisation contacts
// and Free/Busy sharing are "Manual Action Required" for the exported script, once per run (a
// later mapping logs one "Skipped" entry for each, naming the mapping that has them). Last, the
// mapped source calendar is shared with the mapped destination address for reading. Ends between
// people when the run is asked to stop. Always succeeds: failures are report entries.
Status migrate_coexistence(engine::Scope& scope);

}  // namespace halvora::workloads::directory
