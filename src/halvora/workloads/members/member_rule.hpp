#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "halvora/base/result.hpp"
#include "halvora/engine/item_status.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/graph/service.hpp"

namespace halvora::workloads::members {

// The `$select` that a listing of members must ask for so the rule below can be applied.
inline constexpr std::string_view k_member_select = "id,mail,userPrincipalName,userType";

// The source and destination domains of a mapping ("contoso.com" from "a@contoso.com").
struct Domains {
  std::string source;
  std::string destination;
};

// The domains of a mapping's two addresses; none when either has no non-empty domain.
std::optional<Domains> domains_of(std::string_view source_email, std::string_view dest_email);

// The address under which a member is looked up at the destination: the domain after the last
// "@" replaced by the destination domain when it equals the source domain (ASCII case ignored);
// any other address unchanged.
std::string destination_address(std::string_view address, const Domains& domains);

// How one source member came out: "Migrated", "Skipped" or "Failed", the member's address and a
// reason (for "Migrated" the destination address).
struct MemberOutcome {
  std::string address;
  engine::ItemStatus status = engine::ItemStatus::skipped;
  std::string detail;
};

// The destination object that the run's own mappings give a source object, by the source id.
struct MappedObject {
  std::string id;       // the destination object
  std::string address;  // its address, for the report
};
using MappedObjects = std::map<std::string, MappedObject, std::less<>>;

// What the run's mappings give: each mapping's source id to its destination user.
MappedObjects mapped_objects(std::span<const engine::MappedUser> run_mappings);

// Maps source members to destination users, never wider than the source gave: a member that the
// run maps itself goes to its mapped object without a lookup; otherwise guests are skipped before
// any lookup, and a user is found only by exactly one match of its userPrincipalName, else of
// `mail eq '...'`.
class MemberRule {
 public:
  MemberRule(graph::Service destination, std::string graph_root, std::optional<Domains> domains,
             MappedObjects mapped = {});

  struct Match {
    std::string address;                 // the member's own address
    std::optional<std::string> user_id;  // the destination user, when exactly one matched
    MemberOutcome outcome;               // "Skipped" or "Failed" when no user
  };

  // The destination user of a listed source member (id, mail, userPrincipalName, userType).
  Match match(const nlohmann::json& member);

 private:
  Result<std::vector<nlohmann::json>> find_users(const std::string& address);

  graph::Service m_destination;
  std::string m_root;
  std::optional<Domains> m_domains;
  MappedObjects m_mapped;
};

// Adds the matched users of `source_members` to a destination collection whose members
// `existing_ids` lists (read once by the caller): a user already there is "Skipped" without a
// request, otherwise `add` is called with the user id and its error makes the member "Failed".
// Each member's outcome goes to `report`. Once `stop` is requested no further member is handled.
void add_members(MemberRule& rule, const std::vector<nlohmann::json>& source_members,
                 std::set<std::string> existing_ids,
                 const std::function<Status(const std::string& user_id)>& add,
                 const std::function<void(const MemberOutcome&)>& report,
                 const std::stop_token& stop = {});

// Adds a directory object to a group's members ("/groups/{id}/members/$ref").
Status add_group_member(const graph::Service& destination, const std::string& graph_root,
                        const std::string& group_id, const std::string& user_id);

}  // namespace halvora::workloads::members
