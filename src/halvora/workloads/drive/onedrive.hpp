#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::drive {

// The "onedrive" workload for one mapping: the source user's whole drive into the destination
// user's drive, root to root ("/me/drive" for a personal account, else "/users/{id}/drive"),
// after its "Starting OneDrive Migration" event and, when `versionHistory` is "All Versions", a
// "Warning" that only the current version of each file is copied. Always succeeds: its failures
// are report entries.
Status migrate_onedrive(engine::Scope& scope);

}  // namespace halvora::workloads::drive
