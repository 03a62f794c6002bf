#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::directory {

// The "users_groups" workload for one mapping, whose two ends both exist already: nothing is
// created. The source object is read as a user; a user's profile properties go onto the
// destination user (only values the source has: an empty or missing one never clears the
// destination's), then its photo in its own image type. A source that is not a user (400 or 404)
// is a group: its name and description go onto the destination group, whose other settings
// stay, then its members are added through the member rule, a member the run maps itself to its
// mapped object. Members the destination group has already are "Skipped" without a request, so
// a repeated run adds nobody twice; owners are not copied. Ends between its steps and between
// members when the run is asked to stop. Always succeeds: failures are report entries.
Status migrate_users_groups(engine::Scope& scope);

}  // namespace halvora::workloads::directory
