#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"
#include "halvora/workloads/kit/destination_index.hpp"
#include "halvora/workloads/members/member_rule.hpp"

namespace halvora::workloads::planner {

// A source user as the destination knows it: the address to name it by and, when the run's
// mappings map it, the destination user's id.
struct DestinationUser {
  std::string address;
  std::optional<std::string> id;
};

// What both phases of the Planner workload keep for one mapping beside its scope: the users the
// run's mappings map, and the destination users already looked up.
class PlannerRun {
 public:
  explicit PlannerRun(const engine::Scope& scope);

  const engine::Scope& scope() const { return m_scope; }

  // The destination user of a listed source member (id, mail, userPrincipalName): the one that a
  // mapping of the run gives its source id, or none. A user of the same address at the
  // destination is not taken for the same person.
  DestinationUser map_member(const nlohmann::json& member);
  // The same for a source user known only by id; it is read from the source once.
  DestinationUser map_user_id(const std::string& source_id);

  // The signed-in destination user's id; read once.
  Result<std::string> signed_in_user_id();

 private:
  const engine::Scope& m_scope;
  members::MappedObjects m_mapped;
  std::map<std::string, DestinationUser> m_users;  // by source id
  std::optional<std::string> m_signed_in_id;
};

// What a destination collection holds already, indexed by name: the n-th source element of a
// name is taken to be the n-th destination element of that name. Keeps each element's order hint,
// so a new element can be placed after one that was found.
struct ExistingByName {
  kit::DestinationIndex index{kit::MatchRule::nth_of_name};
  std::map<std::string, std::string> hints;  // by id

  // The listed elements by their `name_member` (`fallback` when it is not a text); elements
  // without an id are left out.
  static ExistingByName of(const std::vector<nlohmann::json>& elements,
                           std::string_view name_member, std::string_view fallback);
};

// The elements of a listing in the order of their "orderHint", compared by character ordinal as
// Planner orders them; elements without a hint keep their place among themselves, last.
std::vector<nlohmann::json> in_hint_order(std::vector<nlohmann::json> elements);

// The hint that places a new element right after the element whose hint is `previous` ("" for
// the first): "{previous} !".
std::string hint_after(const std::string& previous);

}  // namespace halvora::workloads::planner
