/*
 * Maps source users to destination ids and supplies the matching and ordering helpers for listed
 * elements. map_user_id reads a user known only by id and passes it to map_member, which decides
 * from the run's mappings alone. Both look in m_users first and store what they find there by
 * source id, so a repeated question costs no request.
 */
#include "halvora/workloads/planner/planner_run.hpp"

#include <algorithm>

#include "halvora/base/json_args.hpp"
#include "halvora/net/url.hpp"

namespace halvora::workloads::planner {

PlannerRun::PlannerRun(const engine::Scope& scope)
    : m_scope(scope), m_mapped(members::mapped_objects(scope.run_mappings())) {}

DestinationUser PlannerRun::map_member(const nlohmann::json& member) {
  const auto source_id = base::string_member_or(member, "id", "");
  if (const auto known = m_users.find(source_id); known != m_users.end()) return known->second;
  DestinationUser user;
  // The mapping's own user is answered from the mapping itself, which is why map_user_id can pass
  // an object holding just the id.
  if (!source_id.empty() && source_id == m_scope.mapping().source_id) {
    user = {m_scope.mapping().source_email, m_scope.mapping().dest_id};
  } else {
    // The address falls back from mail to userPrincipalName to the source id, so an unmapped user
    // can still be named in a report entry.
    auto address = base::string_member_or(member, "mail", "");
    if (address.empty()) address = base::string_member_or(member, "userPrincipalName", "");
    if (address.empty()) address = source_id;
    const auto mapped = m_mapped.find(source_id);
    user = {std::move(address), mapped == m_mapped.end()
                                    ? std::nullopt
                                    : std::optional<std::string>(mapped->second.id)};
  }
  // Members without an id would all share the key "", and the second would get the first one's
  // answer.
  if (!source_id.empty()) m_users[source_id] = user;
  return user;
}

DestinationUser PlannerRun::map_user_id(const std::string& source_id) {
  if (const auto known = m_users.find(source_id); known != m_users.end()) return known->second;
  if (source_id == m_scope.mapping().source_id) return map_member({{"id", source_id}});
  auto member =
      m_scope.source().get(m_scope.graph() + "/users/" + net::encode_path_segment(source_id) +
                           "?$select=" + std::string(members::k_member_select));
  // A failed read is stored as well, so the same id is not requested again; the id then stands in
  // for the address.
  if (!member || !member->is_object()) {
    DestinationUser unknown{source_id, std::nullopt};
    m_users[source_id] = unknown;
    return unknown;
  }
  (*member)["id"] = source_id;
  // The id was set on the answer just before, so map_member stores the user under the key this
  // method searches.
  return map_member(*member);
}

Result<std::string> PlannerRun::signed_in_user_id() {
  // Only a success is kept; after a failure the next call asks again.
  if (m_signed_in_id) return *m_signed_in_id;
  auto me = m_scope.dest().get(m_scope.graph() + "/me?$select=id");
  if (!me) return fail(me.error());
  const auto id = base::string_member_or(*me, "id", "");
  if (id.empty()) return fail(Error("The signed-in destination user has no id"));
  m_signed_in_id = id;
  return id;
}

ExistingByName ExistingByName::of(const std::vector<nlohmann::json>& elements,
                                  std::string_view name_member, std::string_view fallback) {
  ExistingByName existing;
  for (const auto& element : elements) {
    const auto id = base::string_member_or(element, "id", "");
    if (id.empty()) continue;
    existing.index.add(id, base::string_member_or(element, name_member, fallback));
    existing.hints[id] = base::string_member_or(element, "orderHint", "");
  }
  return existing;
}

std::vector<nlohmann::json> in_hint_order(std::vector<nlohmann::json> elements) {
  // Hints "b", none, "a" come out as "a", "b", none. Two elements without a hint compare as equal,
  // so the stable sort keeps their listing order.
  std::ranges::stable_sort(elements, [](const nlohmann::json& a, const nlohmann::json& b) {
    const auto hint_a = a.is_object() && a.value("orderHint", nlohmann::json()).is_string();
    const auto hint_b = b.is_object() && b.value("orderHint", nlohmann::json()).is_string();
    if (hint_a != hint_b) return hint_a;
    if (!hint_a) return false;
    // std::string compares by unsigned character value, which is the ordinal order.
    return a["orderHint"].get<std::string>() < b["orderHint"].get<std::string>();
  });
  return elements;
}

std::string hint_after(const std::string& previous) { return previous + " !"; }

}  // namespace halvora::workloads::planner
