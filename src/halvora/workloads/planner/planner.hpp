#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::planner {

// The "planner" workload for one mapping: every plan of the source user's Microsoft 365 groups
// is copied into the destination group of the same name (found, or created with the group's
// visibility and the owners and members that the run's mappings map), with its buckets in their
// order and then its tasks (migrate_plan_tasks). What the destination has already is found again
// and "Skipped": a plan by title in its group, a bucket by name in its plan, a task by title in
// its bucket, the n-th of a name with the n-th, so a second run or a second mapping that shares a
// group adds nothing twice. Ends between groups, plans, buckets and tasks when the run is asked
// to stop. Always succeeds: failures are report entries.
Status migrate_planner(engine::Scope& scope);

}  // namespace halvora::workloads::planner
