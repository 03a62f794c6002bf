/*
 * Settles which destination group stands for a source group, searching by display name.
 * resolve_destination_group makes the choice: no match leads to create_group, one match to
 * warn_missing_members, and several matches are logged for the user with no group returned. Both
 * helpers get the mapped owners and members from destination_users_of, one to bind them to the new
 * group and the other to compare them with the members already there. A result without a group has
 * already been logged here.
 */
#include "halvora/workloads/planner/group_resolution.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "halvora/base/ascii.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/base/unicode_text.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/retry_policy.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/kit/destination_index.hpp"
#include "halvora/workloads/kit/not_listed.hpp"

namespace halvora::workloads::planner {

namespace {

constexpr std::string_view k_group = "Planner Group";
constexpr std::size_t k_nickname_limit = 64;
// The directory takes at most 20 owners and members together in a group's creation.
constexpr std::size_t k_bind_limit = 20;

// The clause is encoded here as a whole, so callers quote their values with odata_literal but must
// not encode them for the URL. The selected fields are those that the callers read from the
// answer.
std::string filter_url(const std::string& root, const std::string& clause) {
  return root + "/groups?$filter=" + net::encode_query_value(clause) +
         "&$select=id,displayName,mail,mailNickname";
}

// The destination users of the source group's owners and of its members, each once per list;
// `all` has every user once.
struct BoundUsers {
  std::vector<std::string> owners;
  std::vector<std::string> members;
  std::vector<DestinationUser> all;
};

Result<BoundUsers> destination_users_of(PlannerRun& run, const std::string& source_group_id) {
  const engine::Scope& scope = run.scope();
  BoundUsers bound;
  std::set<std::string> seen;
  for (const char* relation : {"owners", "members"}) {
    auto& ids = std::string_view(relation) == "owners" ? bound.owners : bound.members;
    auto listed = graph::fetch_all_pages(
        scope.source(), scope.graph() + "/groups/" + net::encode_path_segment(source_group_id) +
                            "/" + relation + "?$select=" + std::string(members::k_member_select));
    if (!listed) return fail(listed.error());
    for (const auto& member : *listed) {
      // A group can also hold objects that are not users, such as other groups; these are passed
      // over. An entry without a type counts as a user.
      if (base::string_member_or(member, "@odata.type", "#microsoft.graph.user") !=
          "#microsoft.graph.user") {
        continue;
      }
      auto user = run.map_member(member);
      // Two source users can map to one destination user, so the check is on the mapped id.
      // Someone who is both owner and member appears in both lists but once in `all`. Entries of
      // `all` therefore have an id, which warn_missing_members relies on when it dereferences it.
      if (!user.id || std::ranges::find(ids, *user.id) != ids.end()) continue;
      ids.push_back(*user.id);
      if (seen.insert(*user.id).second) bound.all.push_back(std::move(user));
    }
  }
  return bound;
}

std::optional<DestinationGroup> create_group(PlannerRun& run, const nlohmann::json& source_group,
                                             const std::string& name) {
  const engine::Scope& scope = run.scope();
  const auto fail_group = [&](const Error& error) -> std::optional<DestinationGroup> {
    scope.log_failure(k_group, name, error, "Could not resolve or create destination group");
    return std::nullopt;
  };
  // The users are read before anything is created, so a failed listing leaves no half-made group
  // at the destination.
  auto users = destination_users_of(run, base::string_member_or(source_group, "id", ""));
  if (!users) return fail_group(users.error());
  const auto stem = base::ascii_base_letters(base::keep_alphanumeric(name));
  // The prefix asked for must cover the nicknames that mail_nickname may try. That function
  // shortens the stem to 64 minus the suffix length; with a suffix of up to 8 characters ("mig"
  // and five digits) at least the first 56 characters of a long stem remain, and 56 are asked for
  // here. With an empty stem the candidates are "mig", "mig2" and so on, hence the prefix "mig".
  auto existing = graph::fetch_all_pages(
      scope.dest(),
      filter_url(
          scope.graph(),
          "startsWith(mailNickname," +
              net::odata_literal(stem.empty() ? "mig" : stem.substr(0, k_nickname_limit - 8)) +
              ")"));
  if (!existing) return fail_group(existing.error());
  std::set<std::string> taken;
  for (const auto& group : *existing)
    taken.insert(base::ascii_lower(base::string_member_or(group, "mailNickname", "")));

  scope.log(k_group, name, engine::ItemStatus::creating);
  nlohmann::json body = {
      {"description", base::string_member_or(source_group, "description", "")},
      {"displayName", name},
      {"groupTypes", {"Unified"}},
      {"mailEnabled", true},
      {"mailNickname", mail_nickname(name, taken)},
      {"securityEnabled", false},
      {"visibility", base::string_member_or(source_group, "visibility", "Private")}};
  DestinationGroup group{"", true, {}, true};
  std::vector<std::string> later;
  // The count runs on across both lists, owners first, because the limit applies to them together.
  // With 3 owners and 25 members, 3 owners and 17 members go into the request, and the other 8
  // members are put in `later`.
  std::size_t bound = 0;
  for (const auto& [relation, ids] : {std::pair{"owners@odata.bind", &users->owners},
                                      std::pair{"members@odata.bind", &users->members}}) {
    auto references = nlohmann::json::array();
    for (const auto& id : *ids) {
      if (bound == k_bind_limit) {
        later.push_back(id);
        continue;
      }
      references.push_back(scope.graph() + "/directoryObjects/" + net::encode_path_segment(id));
      ++bound;
      if (std::string_view(relation) == "members@odata.bind") group.member_ids.insert(id);
    }
    if (!references.empty()) body[relation] = std::move(references);
  }
  auto created = scope.dest().post(scope.graph() + "/groups", body);
  if (!created) return fail_group(created.error());
  group.id = base::string_member_or(*created, "id", "");
  if (group.id.empty()) return fail_group(Error("The created group has no id"));
  // Those over the limit are added one request at a time, which needs the new group's id. A
  // failure costs only that user, who is named as missing by a warning and stays out of
  // member_ids; the group is still returned.
  for (const auto& id : later) {
    if (auto added = members::add_group_member(scope.dest(), scope.graph(), group.id, id)) {
      group.member_ids.insert(id);
    } else {
      scope.log(k_group, name, engine::ItemStatus::warning,
                "Could not add a member to the new group: " + added.error().text);
    }
  }
  // A new group takes a few seconds to reach Planner; the plan step retries beyond this.
  scope.sleeper().sleep_for(graph::RetryPolicy::for_new_group_plans().settle);
  return group;
}

// A found group is left as it is: the mapped users it lacks are named for the user to add.
void warn_missing_members(PlannerRun& run, const nlohmann::json& source_group,
                          const std::string& name, DestinationGroup& group) {
  const engine::Scope& scope = run.scope();
  auto listed = graph::fetch_all_pages(
      scope.dest(),
      scope.graph() + "/groups/" + net::encode_path_segment(group.id) + "/members?$select=id");
  if (!listed) {
    // Without this flag an empty member_ids would look like a group that has no members. The
    // comparison is dropped too, since it would warn about every mapped user.
    group.members_known = false;
    scope.log(
        k_group, name, engine::ItemStatus::warning,
        kit::not_listed_text(kit::ListedSide::destination, "the group's members", listed.error()));
    return;
  }
  for (const auto& member : *listed)
    group.member_ids.insert(base::string_member_or(member, "id", ""));
  auto users = destination_users_of(run, base::string_member_or(source_group, "id", ""));
  if (!users) {
    scope.log(k_group, name, engine::ItemStatus::warning,
              kit::not_listed_text(kit::ListedSide::source, "the group's members", users.error()));
    // members_known stays true here: the destination's own members were read in full, and only the
    // comparison with the source is lost.
    return;
  }
  // `all` includes the owners, so an owner who is not also a member of the destination group is
  // named as well.
  for (const auto& user : users->all) {
    if (!group.member_ids.contains(*user.id)) {
      scope.log(
          k_group, name, engine::ItemStatus::warning,
          "The destination user of " + user.address + " is not a member of the destination group");
    }
  }
}

}  // namespace

std::string mail_nickname(const std::string& name, const std::set<std::string>& taken) {
  const auto stem = base::ascii_base_letters(base::keep_alphanumeric(name));
  for (std::size_t n = 1;; ++n) {
    const std::string suffix = "mig" + (n == 1 ? std::string() : std::to_string(n));
    // The stem gives way to the suffix, so the result never exceeds 64 characters: a long stem
    // keeps 61 before "mig" and 60 before "mig2". If "salesmig" is taken, "sales" gives
    // "salesmig2". The loop ends because `taken` is finite and each round has a new suffix.
    auto candidate = stem.substr(0, k_nickname_limit - suffix.size()) + suffix;
    if (!taken.contains(candidate)) return candidate;
  }
}

std::optional<DestinationGroup> resolve_destination_group(PlannerRun& run,
                                                          const nlohmann::json& source_group) {
  const engine::Scope& scope = run.scope();
  const auto name = base::string_member_or(source_group, "displayName", "Unnamed Group");
  auto found = graph::fetch_all_pages(
      scope.dest(), filter_url(scope.graph(), "displayName eq " + net::odata_literal(name)));
  // A failed search must not pass for an empty one, or a second group of the same name would be
  // created.
  if (!found) {
    scope.log_failure(k_group, name, found.error(),
                      "Could not resolve or create destination group");
    return std::nullopt;
  }
  // The groups of exactly this name, with the mail of each for the report: the directory
  // does not keep one group per name.
  kit::DestinationIndex groups(kit::MatchRule::name);
  // The mails are kept by id because groups of one name can only be told apart that way. They
  // serve the message below, which lists each candidate as its id with the mail in brackets.
  std::map<std::string, std::string> mail_of;  // by id
  for (const auto& group : *found) {
    const auto id = base::string_member_or(group, "id", "");
    if (id.empty()) continue;
    groups.add(id, base::string_member_or(group, "displayName", ""));
    mail_of[id] = base::string_member_or(group, "mail", "no mail");
  }
  const auto same_name = groups.ids_of(name);
  if (same_name.empty()) return create_group(run, source_group, name);
  if (same_name.size() > 1) {
    std::string names;
    for (const auto& id : same_name) {
      if (!names.empty()) names += ", ";
      names += id + " (" + mail_of[id] + ")";
    }
    scope.log(
        k_group, name, engine::ItemStatus::manual_action,
        "Several destination groups have this name; choose one and rename the others: " + names);
    return std::nullopt;
  }
  DestinationGroup group{same_name.front(), false, {}, true};
  warn_missing_members(run, source_group, name, group);
  return group;
}

}  // namespace halvora::workloads::planner
