#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/result.hpp"
#include "halvora/engine/item_status.hpp"
#include "halvora/engine/workload.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/workloads/kit/already_there.hpp"
#include "halvora/workloads/kit/scope.hpp"
#include "halvora/workloads/members/member_rule.hpp"

namespace halvora::workloads::planner {

// A source user as the destination knows it: the address to name it by and, when the run's
// mappings map it, the destination user's id.
struct DestinationUser {
  std::string address;
  std::optional<std::string> id;
};

// What both phases of the Planner workload share for one mapping: the two sides, the Graph root,
// the report and the users the run's mappings map.
class PlannerRun {
 public:
  explicit PlannerRun(kit::Scope& scope);

  engine::WorkloadCall& call() const { return m_scope.call(); }
  const graph::Service& source() const { return m_scope.source(); }
  const graph::Service& destination() const { return m_scope.dest(); }
  const std::string& root() const { return m_scope.graph(); }

  // The destination user of a listed source member (id, mail, userPrincipalName): the one that a
  // mapping of the run gives its source id, or none. A user of the same address at the
  // destination is not taken for the same person.
  DestinationUser map_member(const nlohmann::json& member);
  // The same for a source user known only by id; it is read from the source once.
  DestinationUser map_user_id(const std::string& source_id);

  // Whether the destination is signed in as a user (device code) rather than as the application.
  bool destination_is_signed_in_user() const;
  // The signed-in destination user's id; read once.
  Result<std::string> signed_in_user_id();

  // One entry of the mapping's report, and a "Failed" one for an error (kit::Scope).
  void log(std::string_view type, std::string_view name, engine::ItemStatus status,
           std::optional<std::string_view> error = std::nullopt) const {
    m_scope.log(type, name, status, error);
  }
  void log_failure(std::string_view type, std::string_view name, const Error& error,
                   std::string_view context = {}) const {
    m_scope.log_failure(type, name, error, context);
  }
  void emit(double progress, std::string status, std::string item) const;
  // Whether the application is closing: the copy ends at its next group, plan, bucket or task.
  bool stop_requested() const { return m_scope.stop_requested(); }

 private:
  kit::Scope& m_scope;
  members::MappedObjects m_mapped;
  std::map<std::string, DestinationUser> m_users;  // by source id
  std::optional<std::string> m_signed_in_id;
};

// The reason a plan, bucket or task found at the destination is logged "Skipped" with.
inline constexpr std::string_view k_already_there = "Already in the destination";

// What a destination collection holds already, by name: the n-th source element of a name is
// taken to be the n-th destination element of that name. Keeps each element's order hint, so a
// new element can be placed after one that was found.
struct ExistingByName {
  kit::NameMatches matches;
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
