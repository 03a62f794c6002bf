#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>

#include "halvora/workloads/planner/planner_run.hpp"

namespace halvora::workloads::planner {

// The destination group that holds the copies of a source group's plans.
struct DestinationGroup {
  std::string id;
  bool created = false;              // made by this call: it has no plans yet and needs time
  std::set<std::string> member_ids;  // its members as far as this call knows them
  bool members_known = true;         // false when its members could not be listed
};

// The mail nickname of a new group: the letters and digits of its name, lower-cased, turned into
// ASCII base letters (others dropped), "mig" after them, at most 64 characters; a number after
// "mig" (2, 3, ...) makes it differ from the nicknames in `taken`, which are in lower case.
std::string mail_nickname(const std::string& name, const std::set<std::string>& taken);

// The group of the destination named exactly like `source_group` (displayName, compared
// case-sensitively on the directory's answer); when there is none, a new Microsoft 365 group of
// that name with the source group's visibility ("Private" when unknown), bound to the destination
// users that the run's mappings give the source group's owners and members (others are not
// bound). Several of that name are left to the user. A found group is not changed; a mapped user
// it lacks is named in a "Warning". Logs what it did; nothing when the group stays unresolved.
std::optional<DestinationGroup> resolve_destination_group(PlannerRun& run,
                                                          const nlohmann::json& source_group);

}  // namespace halvora::workloads::planner
