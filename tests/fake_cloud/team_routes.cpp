// Teams as Graph serves them: a team, its channels with their membership types, the members of a
// team and of a channel (conversation members), channel messages, and the teams a user joined.
#include "fake_cloud.hpp"
#include "group_store.hpp"
#include "halvora/base/base64.hpp"
#include "routes.hpp"
#include "team_store.hpp"
#include "user_store.hpp"

namespace halvora::fake {

Team* TeamStore::find(const std::string& team_id) {
  const auto it = teams.find(team_id);
  return it == teams.end() ? nullptr : &it->second;
}

nlohmann::json& add_team(Tenant& tenant, const std::string& display_name,
                         const std::string& mail_nickname, const nlohmann::json& extra) {
  nlohmann::json provisioned = {{"resourceProvisioningOptions", nlohmann::json::array({"Team"})}};
  provisioned.update(extra);
  auto& group =
      add_group(tenant, GroupKind::microsoft365, display_name, mail_nickname, provisioned);
  auto& team = tenant.state<TeamStore>().teams[group["id"].get<std::string>()];
  team.settings = {{"isArchived", false},
                   {"memberSettings", {{"allowCreateUpdateChannels", true}}},
                   {"guestSettings", {{"allowCreateUpdateChannels", false}}},
                   {"messagingSettings", {{"allowUserEditMessages", true}}},
                   {"funSettings", {{"allowGiphy", true}}}};
  add_channel(tenant, group["id"].get<std::string>(), "General");
  return group;
}

Channel& add_channel(Tenant& tenant, const std::string& team_id, const std::string& display_name,
                     const std::string& membership_type) {
  auto& team = *tenant.state<TeamStore>().find(team_id);
  Channel channel;
  const auto id = "19:" + new_directory_id(tenant) + "@thread.tacv2";
  channel.object = {{"id", id},
                    {"displayName", display_name},
                    {"description", nullptr},
                    {"membershipType", membership_type},
                    {"createdDateTime", "2024-01-15T09:30:00Z"},
                    {"email", ""},
                    {"webUrl", "https://teams.microsoft.com/l/channel/" + id}};
  team.channels.push_back(std::move(channel));
  return team.channels.back();
}

nlohmann::json& add_channel_message(Tenant& tenant, Channel& channel, const std::string& user_id,
                                    const std::string& html, const std::string& created) {
  const auto* user = tenant.collection("users").find(user_id);
  const auto name = user != nullptr ? user->value("displayName", "") : std::string();
  channel.messages.push_back(
      {{"id", std::to_string(1700000000000 + channel.messages.size())},
       {"replyToId", nullptr},
       {"messageType", "message"},
       {"createdDateTime", created},
       {"lastModifiedDateTime", created},
       {"deletedDateTime", nullptr},
       {"subject", nullptr},
       {"importance", "normal"},
       {"from",
        {{"user", {{"id", user_id}, {"displayName", name}, {"userIdentityType", "aadUser"}}}}},
       {"body", {{"contentType", "html"}, {"content", html}}},
       {"attachments", nlohmann::json::array()},
       {"mentions", nlohmann::json::array()},
       {"reactions", nlohmann::json::array()}});
  return channel.messages.back();
}

namespace {

// A user as a conversation member of `scope` (a team or channel id).
std::optional<nlohmann::json> conversation_member(Tenant& tenant, const std::string& scope,
                                                  const std::string& user_id, bool owner) {
  const auto* user = tenant.collection("users").find(user_id);
  if (user == nullptr) return std::nullopt;
  return nlohmann::json{
      {"@odata.type", "#microsoft.graph.aadUserConversationMember"},
      {"id", base::base64_encode("0#" + scope + "#" + user_id)},
      {"roles", owner ? nlohmann::json::array({"owner"}) : nlohmann::json::array()},
      {"displayName", user->value("displayName", nlohmann::json())},
      {"visibleHistoryStartDateTime", "0001-01-01T00:00:00Z"},
      {"userId", user_id},
      {"email", user->value("mail", nlohmann::json())},
      {"tenantId", tenant.id()}};
}

// Owners first, then the members who are not owners, as the service lists them.
std::vector<nlohmann::json> conversation_members(Tenant& tenant, const std::string& scope,
                                                 const std::vector<std::string>& owners,
                                                 const std::vector<std::string>& members) {
  std::vector<nlohmann::json> listed;
  for (const auto& id : owners) {
    if (auto one = conversation_member(tenant, scope, id, true)) listed.push_back(std::move(*one));
  }
  for (const auto& id : members) {
    if (std::find(owners.begin(), owners.end(), id) != owners.end()) continue;
    if (auto one = conversation_member(tenant, scope, id, false)) listed.push_back(std::move(*one));
  }
  return listed;
}

Team* team_of(Call& call) {
  auto* team = call.tenant().state<TeamStore>().find(call.param(1));
  if (team == nullptr) {
    call.reply_error(404, "NotFound", "No team found with Group Id " + call.param(1));
  }
  return team;
}

Channel* channel_of(Call& call, Team& team) {
  for (auto& channel : team.channels) {
    if (channel.object["id"] == call.param(2)) return &channel;
  }
  call.reply_error(404, "NotFound", "Channel not found");
  return nullptr;
}

nlohmann::json team_json(Tenant& tenant, const std::string& team_id, const Team& team) {
  const auto& group = *tenant.collection("groups").find(team_id);
  nlohmann::json object = {{"id", team_id},
                           {"displayName", group.value("displayName", nlohmann::json())},
                           {"description", group.value("description", nlohmann::json())},
                           {"visibility", group.value("visibility", nlohmann::json())},
                           {"webUrl", "https://teams.microsoft.com/l/team/" + team_id},
                           {"createdDateTime", group.value("createdDateTime", nlohmann::json())}};
  object.update(team.settings);
  return object;
}

// The teams that `user_id` belongs to, as joinedTeams lists them.
void list_joined_teams(Call& call, const std::string& user_id) {
  auto& groups = call.tenant().state<GroupStore>();
  nlohmann::json value = nlohmann::json::array();
  for (const auto& [team_id, team] : call.tenant().state<TeamStore>().teams) {
    const auto in = [&](std::vector<std::string>& ids) {
      return std::find(ids.begin(), ids.end(), user_id) != ids.end();
    };
    if (!in(groups.members[team_id]) && !in(groups.owners[team_id])) continue;
    const auto full = team_json(call.tenant(), team_id, team);
    value.push_back({{"id", team_id},
                     {"displayName", full["displayName"]},
                     {"description", full["description"]},
                     {"isArchived", full["isArchived"]},
                     {"tenantId", call.tenant().id()}});
  }
  call.reply_json(200, {{"@odata.count", value.size()}, {"value", value}});
}

}  // namespace

void add_team_routes(FakeCloud& cloud) {
  auto& graph = cloud.graph();
  const std::string team = R"(/v1\.0/teams/([^/]+))";
  const std::string channel = team + R"(/channels/([^/]+))";
  graph.route("GET", team, [](Call& call) {
    if (auto* found = team_of(call))
      call.reply_json(200, team_json(call.tenant(), call.param(1), *found));
  });
  // The service lists every channel at once, without paging.
  graph.route("GET", team + "/channels", [](Call& call) {
    auto* found = team_of(call);
    if (found == nullptr) return;
    nlohmann::json value = nlohmann::json::array();
    for (const auto& one : found->channels) value.push_back(one.object);
    call.reply_json(200, {{"@odata.count", value.size()}, {"value", value}});
  });
  graph.route("GET", channel, [](Call& call) {
    auto* found = team_of(call);
    if (found == nullptr) return;
    if (auto* one = channel_of(call, *found)) call.reply_json(200, one->object);
  });
  graph.route("GET", team + "/members", [&cloud](Call& call) {
    if (team_of(call) == nullptr) return;
    auto& groups = call.tenant().state<GroupStore>();
    call.reply_json(200, cloud.page_of(call, conversation_members(call.tenant(), call.param(1),
                                                                  groups.owners[call.param(1)],
                                                                  groups.members[call.param(1)])));
  });
  // Standard channels have the team's members; private and shared channels their own.
  graph.route("GET", channel + "/members", [&cloud](Call& call) {
    auto* found = team_of(call);
    if (found == nullptr) return;
    auto* one = channel_of(call, *found);
    if (one == nullptr) return;
    auto& groups = call.tenant().state<GroupStore>();
    const bool own = one->object["membershipType"] != "standard";
    call.reply_json(
        200, cloud.page_of(
                 call, conversation_members(call.tenant(), call.param(2),
                                            own ? one->owners : groups.owners[call.param(1)],
                                            own ? one->members : groups.members[call.param(1)])));
  });
  graph.route("GET", channel + "/messages", [&cloud](Call& call) {
    auto* found = team_of(call);
    if (found == nullptr) return;
    auto* one = channel_of(call, *found);
    if (one == nullptr) return;
    if (!call.query("$top").empty() && std::atoi(call.query("$top").c_str()) > 50) {
      return call.reply_error(400, "BadRequest", "$top may not be above 50.");
    }
    call.reply_json(200, cloud.page_of(call, one->messages, 20));
  });
  graph.route("GET", R"(/v1\.0/me/joinedTeams)", [](Call& call) {
    if (const auto user = me(call)) list_joined_teams(call, (*user)["id"].get<std::string>());
  });
  graph.route("GET", R"(/v1\.0/users/([^/]+)/joinedTeams)",
              [](Call& call) { list_joined_teams(call, call.param(1)); });
}

}  // namespace halvora::fake
