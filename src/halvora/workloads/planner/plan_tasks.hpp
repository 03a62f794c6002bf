#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "halvora/workloads/planner/planner_run.hpp"

namespace halvora::workloads::planner {

// A source bucket and the destination bucket that holds its tasks.
struct BucketPair {
  std::string source_id;
  std::string destination_id;
  std::string name;
  bool found = false;  // there before this call: its tasks may be there too
};

// Copies the tasks of each bucket, in their order, into its destination bucket. A task whose
// title the destination bucket has already (the n-th of a title with the n-th) is "Skipped" and
// left as it is; a new one carries its dates, progress, priority, categories and the assignments
// of users that the run's mappings map (any other assignee is a "Warning", "not assigned:
// {address}"), then its details and comments.
void migrate_plan_tasks(PlannerRun& run, const std::string& source_group_id,
                        const std::string& new_plan_id, const std::vector<BucketPair>& buckets);

// The text of a group post's HTML body: "<br>" and "</p>" become line feeds, "<p>" goes,
// "&nbsp;" becomes a space, every other tag is dropped, and the ends are trimmed.
std::string html_to_plain_text(std::string_view html);

}  // namespace halvora::workloads::planner
