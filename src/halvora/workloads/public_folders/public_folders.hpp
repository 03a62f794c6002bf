#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::public_folders {

// The "public_folders" workload: Quorvel copies the source tenant's public folders with the
// mapping's Exchange Online tokens, its progress becoming events of the user "Public Folders" and
// its records items of the mapping's report. Public folders belong to the tenant, not to a
// mapping, so the first mapping of a run with both tokens runs Quorvel, whatever comes of it, and
// each later mapping logs that it was done with that one, and whether it failed. An absent token is
// one "Failed" item; a Quorvel that cannot be started is the error.
Status migrate_public_folders(engine::Scope& scope);

}  // namespace halvora::workloads::public_folders
