// The preview of sites, the signed-in user's teams, the directory (users, groups, guests) and
// the domains that coexistence works with.
#include "halvora/base/json_args.hpp"
#include "halvora/net/url.hpp"
#include "halvora/preview/preview_branch.hpp"

namespace halvora::preview {

namespace {

// The values fill PreviewItem by position, here and in the other row functions, so their order
// must follow the struct's. An empty text holds the place of a value the object does not supply.
PreviewItem site_row(const nlohmann::json& site) {
  return {base::string_member_or(site, "id", ""),
          first_text(site, {"displayName", "name"}, "Unnamed Site"),
          base::string_member_or(site, "webUrl", ""),
          base::string_member_or(site, "createdDateTime", ""),
          base::string_member_or(site, "description", ""),
          "globe",
          std::nullopt};
}

PreviewItem team_row(const nlohmann::json& team) {
  return {base::string_member_or(team, "id", ""),
          base::string_member_or(team, "displayName", "Unnamed Team"),
          "Microsoft Team",
          "",
          base::string_member_or(team, "description", ""),
          "users",
          std::nullopt};
}

PreviewItem user_row(const nlohmann::json& user) {
  return {base::string_member_or(user, "id", ""),
          base::string_member_or(user, "displayName", "Unknown User"),
          base::string_member_or(user, "userPrincipalName", ""),
          "",
          base::string_member_or(user, "jobTitle", "Member"),
          "user",
          std::nullopt};
}

// The security flag alone decides the label and the icon, whatever else the group is: a Microsoft
// 365 group that is also security-enabled shows as "Security Group", and a group without the flag
// shows as "M365 Group".
PreviewItem group_row(const nlohmann::json& group) {
  const bool security = flag_text(group, "securityEnabled") == "true";
  return {base::string_member_or(group, "id", ""),
          base::string_member_or(group, "displayName", "Unknown Group"),
          first_text(group, {"mail", "description"}, "No Email"),
          "",
          security ? "Security Group" : "M365 Group",
          security ? "security_group" : "m365_group",
          std::nullopt};
}

PreviewItem guest_row(const nlohmann::json& guest) {
  return {base::string_member_or(guest, "id", ""),
          base::string_member_or(guest, "displayName", "Unknown Guest"),
          base::string_member_or(guest, "userPrincipalName", ""),
          "",
          "Guest User",
          "guest_user",
          std::nullopt};
}

// Graph uses the domain's name as its id, so the same member gives both the id and the title. They
// differ only when it is absent: the id is then empty and the title reads "Unknown Domain".
PreviewItem domain_row(const nlohmann::json& domain) {
  return {base::string_member_or(domain, "id", ""),
          base::string_member_or(domain, "id", "Unknown Domain"),
          flag_text(domain, "isInitial") == "true" ? "Initial Domain" : "Custom Domain",
          "",
          "Verified: " + flag_text(domain, "isVerified"),
          "globe",
          std::nullopt};
}

Result<PreviewPage> sites(const BranchCall& call) {
  // The first page's address is used unless the page sent a next link. A failure to choose the
  // address is returned before listing_page is called.
  auto url = next_or(call, call.graph("/sites?search=*&$top=20"), call.graph(""));
  if (!url) return fail(std::move(url.error()));
  return listing_page(call, {*url, site_row, false});
}

Result<PreviewPage> teams(const BranchCall& call) {
  return me_listing_page(call, {call.graph("/me/joinedTeams"), team_row, false});
}

// Users, then groups, then guests; the first listing that fails is the answer, so part of the
// directory is never shown as the whole of it.
Result<PreviewPage> users_and_groups(const BranchCall& call) {
  // The order of this array is the order of the rows. The first two parts leave the later members
  // at their defaults; the guest part spells out `false` and `graph_refusal` only to reach the
  // header list behind them, which its filter goes with. The plain user request does not leave
  // guests out, so the same guest can appear once as a user row and once as a guest row.
  const PageRequest parts[] = {
      {call.graph("/users?$top=10"), user_row},
      {call.graph("/groups?$top=10"), group_row},
      {call.graph("/users?$filter=" + net::encode_query_value("userType eq 'Guest'") + "&$top=10"),
       guest_row,
       false,
       graph_refusal,
       {{"ConsistencyLevel", "eventual"}}},
  };
  PreviewPage page;
  for (const auto& part : parts) {
    auto rows = listing_page(call, part);
    if (!rows) return fail(std::move(rows.error()));
    // Only the items are carried over, because a single next link could not continue three
    // separate listings.
    for (auto& row : rows->items) page.items.push_back(std::move(row));
  }
  return page;
}

// No next link is read here: each call asks for the domains from the start.
Result<PreviewPage> domains(const BranchCall& call) {
  return listing_page(call, {call.graph("/domains"), domain_row, false});
}

}  // namespace

// Each of these four gives just the default function and no table of named views.
KeyPreview sharepoint_preview() { return {sites}; }
KeyPreview teams_preview() { return {teams}; }
KeyPreview users_groups_preview() { return {users_and_groups}; }
KeyPreview coexistence_preview() { return {domains}; }

}  // namespace halvora::preview
