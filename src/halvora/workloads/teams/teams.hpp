#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::teams {

// The "teams" workload for one mapping: the source team (`source_id`) into the destination team
// (`dest_id`, made of the destination group when it is not a team yet).
//
// - Channels are looked up by name first: one the destination has is reused ("Skipped", "General"
//   always), a missing one is created with its membership type. Private and shared channels are
//   created after the team's members, with their own owners and members mapped by the member
//   rule (one owner in the create, the rest added after it); with no owner that exists at the
//   destination such a channel is "Skipped", never made a standard channel open to everyone.
// - Channel messages are read, not copied: a channel with messages gets one "Manual Action
//   Required" entry saying how many.
// - Members of the source group are added to the destination group through the member rule.
// - Files: the group drive through the drive copy, and each private or shared channel's own
//   files folder into its destination channel's, never into the group drive.
// Each step follows the options; every failure is a report entry and the workload completes.
Status migrate_teams(engine::Scope& scope);

}  // namespace halvora::workloads::teams
