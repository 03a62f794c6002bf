#pragma once

#include <functional>
#include <string_view>

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::kit {

// Work of the tenant rather than of a mapping, and how a later mapping's report names it.
struct TenantWork {
  std::string_view key;        // the same for every mapping of the run
  std::string_view item_type;  // the "Skipped" entry of a later mapping
  std::string_view item_name;
  std::string_view done;  // "copied": that entry reads "copied with {mapping}"
};

// Runs `work` once per run, whatever its outcome: the first mapping that reaches it does the work
// into its own report and gets what `work` gives. Every later mapping logs one "Skipped" entry,
// "{done} with {mapping}", and when that work failed (gave an error, or logged "Failed" entries)
// it says so: "{done} with {mapping}, where it failed: {n} failed entries in that report".
Status once_per_run(const engine::Scope& scope, const TenantWork& tenant_work,
                    const std::function<Status()>& work);

}  // namespace halvora::workloads::kit
