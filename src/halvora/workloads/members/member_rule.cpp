/*
 * Turns the members listed at the source into users of the destination and puts those users into a
 * collection there. add_members drives the work: it asks MemberRule::match for the user behind
 * each member and hands a matched id to the caller's `add`, for which add_group_member suits a
 * group. match tries the run's own mappings first and goes on to requests through find_users only
 * when these give nothing. A member that cannot be matched or added ends as a reported outcome,
 * and the loop goes on with the next.
 */
#include "halvora/workloads/members/member_rule.hpp"

#include <utility>

#include "halvora/base/ascii.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/net/request.hpp"
#include "halvora/net/url.hpp"

namespace halvora::workloads::members {

namespace {

// A missing member, a null and a value of another type all give none instead of an exception. An
// empty string is returned as it is, so callers test for it themselves.
std::optional<std::string> text_of(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string domain_of(std::string_view email) {
  const auto at = email.rfind('@');
  return at == std::string_view::npos ? std::string() : std::string(email.substr(at + 1));
}

bool is_guest(const nlohmann::json& member) {
  if (text_of(member, "userType") == "Guest") return true;
  // A guest's userPrincipalName carries "#EXT#", as in "ann_example.com#EXT#@contoso.com", so a
  // guest is recognised even when userType is absent.
  const auto upn = text_of(member, "userPrincipalName").value_or("");
  return base::ascii_lower(upn).find("#ext#") != std::string::npos;
}

}  // namespace

std::optional<Domains> domains_of(std::string_view source_email, std::string_view dest_email) {
  Domains domains{domain_of(source_email), domain_of(dest_email)};
  if (domains.source.empty() || domains.destination.empty()) return std::nullopt;
  return domains;
}

std::string destination_address(std::string_view address, const Domains& domains) {
  const auto at = address.rfind('@');
  if (at == std::string_view::npos ||
      !base::equals_ignoring_case(address.substr(at + 1), domains.source)) {
    return std::string(address);
  }
  return std::string(address.substr(0, at + 1)) + domains.destination;
}

MappedObjects mapped_objects(std::span<const engine::MappedUser> run_mappings) {
  MappedObjects mapped;
  for (const auto& row : run_mappings) {
    // Rows without both ids are left out, so a member that has no id, which match looks up as "",
    // cannot hit an entry. Of two rows with one source id the later wins.
    if (!row.source_id.empty() && !row.dest_id.empty()) {
      mapped[row.source_id] = {row.dest_id, row.dest_email};
    }
  }
  return mapped;
}

MemberRule::MemberRule(graph::Service destination, std::string graph_root,
                       std::optional<Domains> domains, MappedObjects mapped)
    : m_destination(std::move(destination)),
      m_root(std::move(graph_root)),
      m_domains(std::move(domains)),
      m_mapped(std::move(mapped)) {}

MemberRule::Match MemberRule::match(const nlohmann::json& member) {
  auto address = text_of(member, "mail").value_or("");
  if (address.empty()) address = text_of(member, "userPrincipalName").value_or("");
  if (address.empty()) address = text_of(member, "id").value_or("(unknown member)");
  // The outcome starts as skipped, so the early returns below for a member without a match need to
  // set only the reason.
  Match result{address, std::nullopt, {address, engine::ItemStatus::skipped, ""}};
  if (const auto mapped = m_mapped.find(text_of(member, "id").value_or(""));
      mapped != m_mapped.end()) {
    result.user_id = mapped->second.id;
    result.outcome = {address, engine::ItemStatus::migrated, mapped->second.address};
    return result;
  }
  if (is_guest(member)) {
    result.outcome.detail = "Guest accounts are not added at the destination";
    return result;
  }
  if (!m_domains) {
    result.outcome.detail = "No destination domain is known from the mapping";
    return result;
  }
  const auto upn = text_of(member, "userPrincipalName").value_or("");
  const auto mail = text_of(member, "mail").value_or("");
  if (upn.empty() && mail.empty()) {
    result.outcome.detail = "The member has no address";
    return result;
  }
  auto looked_up = destination_address(upn.empty() ? mail : upn, *m_domains);
  auto found = find_users(looked_up);
  // The mail is tried only when the userPrincipalName lookup succeeded and found nobody. A failed
  // lookup is not followed by a second one, and `looked_up` keeps the address last tried for the
  // message.
  if (found && found->empty() && !mail.empty() && !upn.empty()) {
    looked_up = destination_address(mail, *m_domains);
    found = find_users(looked_up);
  }
  if (!found) {
    result.outcome.status = engine::ItemStatus::failed;
    result.outcome.detail = found.error().text;
    return result;
  }
  if (found->size() != 1) {
    result.outcome.detail = (found->empty() ? "User not found at the destination: "
                                            : "More than one destination user has the address ") +
                            looked_up;
    return result;
  }
  auto id = text_of(found->front(), "id");
  if (!id) {
    result.outcome.detail = "The destination user has no id";
    return result;
  }
  result.user_id = std::move(id);
  // Nothing has been added yet at this point: add_members reports this outcome only after `add`
  // succeeded, and otherwise reports one of its own.
  result.outcome.status = engine::ItemStatus::migrated;
  result.outcome.detail = text_of(found->front(), "userPrincipalName").value_or(address);
  return result;
}

// The destination users with this address: the one whose userPrincipalName it is (404 is none),
// else those whose mail it is.
Result<std::vector<nlohmann::json>> MemberRule::find_users(const std::string& address) {
  const auto select = "$select=" + std::string(k_member_select);
  auto answer = m_destination.call(
      net::Request::get(m_root + "/users/" + net::encode_path_segment(address) + "?" + select));
  if (!answer) return std::unexpected(answer.error());
  if (answer->status() == 200) {
    auto user = answer->json();
    if (!user) return std::unexpected(user.error());
    return std::vector<nlohmann::json>{std::move(*user)};
  }
  // Only a 404 means that no user has this userPrincipalName. Any other status is an error, so
  // that a refused request is not reported as a missing user.
  if (answer->status() != 404) return std::unexpected(graph::refusal(*answer));
  return graph::fetch_all_pages(
      m_destination, m_root + "/users?$filter=" +
                         net::encode_query_value("mail eq " + net::odata_literal(address)) + "&" +
                         select);
}

void add_members(MemberRule& rule, const std::vector<nlohmann::json>& source_members,
                 std::set<std::string> existing_ids,
                 const std::function<Status(const std::string& user_id)>& add,
                 const std::function<void(const MemberOutcome&)>& report,
                 const std::stop_token& stop) {
  for (const auto& member : source_members) {
    if (stop.stop_requested()) return;
    auto matched = rule.match(member);
    if (!matched.user_id) {
      report(matched.outcome);
      continue;
    }
    if (existing_ids.contains(*matched.user_id)) {
      report({matched.address, engine::ItemStatus::skipped,
              std::string(engine::skip_text(engine::SkipReason::already_member))});
      continue;
    }
    if (auto added = add(*matched.user_id); !added) {
      report({matched.address, engine::ItemStatus::failed, added.error().text});
      continue;
    }
    // Two source members can lead to one destination user; recording the id makes the second one
    // "already a member". After a failed `add` the id is not recorded, so the second one is still
    // tried.
    existing_ids.insert(*matched.user_id);
    report(matched.outcome);
  }
}

Status add_group_member(const graph::Service& destination, const std::string& graph_root,
                        const std::string& group_id, const std::string& user_id) {
  // The new member is named by the URL of its directory object, not by its bare id.
  const nlohmann::json reference = {
      {"@odata.id", graph_root + "/directoryObjects/" + net::encode_path_segment(user_id)}};
  auto sent = destination.post(
      graph_root + "/groups/" + net::encode_path_segment(group_id) + "/members/$ref", reference);
  if (!sent) return std::unexpected(sent.error());
  return {};
}

}  // namespace halvora::workloads::members
