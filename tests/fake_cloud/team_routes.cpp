// Teams as Graph serves them: a team (also made from an existing group), its channels with their
// membership types and their files folders, the members of a team and of a channel (conversation
// members), channel messages, and the teams a user joined; channel creation and member additions
// with the service's refusals.
#include <regex>

#include "drive_store.hpp"
#include "fake_cloud.hpp"
#include "group_store.hpp"
#include "halvora/base/ascii.hpp"
#include "halvora/base/base64.hpp"
#include "halvora/base/json_args.hpp"
#include "outlook_owner.hpp"
#include "routes.hpp"
#include "team_store.hpp"
#include "user_store.hpp"

namespace halvora::fake {

// The pointer stays valid while other teams are added, because std::map does not move its nodes.
// An unknown id gives nullptr and creates no entry.
Team* TeamStore::find(const std::string& team_id) {
  const auto it = teams.find(team_id);
  return it == teams.end() ? nullptr : &it->second;
}

namespace {

// Makes a team of an existing group: its settings and its "General" channel.
Team& provision_team(Tenant& tenant, nlohmann::json& group) {
  // Marks the group object itself, so the caller's reference must point at the stored group and
  // not at a copy.
  group["resourceProvisioningOptions"] = nlohmann::json::array({"Team"});
  // Indexing creates the entry under the group's id. It has to exist before add_channel runs
  // below, since that looks the team up by the same id and dereferences the result.
  auto& team = tenant.state<TeamStore>().teams[group["id"].get<std::string>()];
  // Fields of the settings are later merged into the top level of the team's JSON by team_json.
  // list_joined_teams reads isArchived from there through a const object, so this key must be
  // present for each team.
  team.settings = {{"isArchived", false},
                   {"memberSettings", {{"allowCreateUpdateChannels", true}}},
                   {"guestSettings", {{"allowCreateUpdateChannels", false}}},
                   {"messagingSettings", {{"allowUserEditMessages", true}}},
                   {"funSettings", {{"allowGiphy", true}}}};
  add_channel(tenant, group["id"].get<std::string>(), "General");
  return team;
}

}  // namespace

// The group is made first because the team is stored under its id. The caller gets the group, not
// the Team; its "id" leads to the team through TeamStore::find.
nlohmann::json& add_team(Tenant& tenant, const std::string& display_name,
                         const std::string& mail_nickname, const nlohmann::json& extra) {
  auto& group = add_group(tenant, GroupKind::microsoft365, display_name, mail_nickname, extra);
  provision_team(tenant, group);
  return group;
}

Channel& add_channel(Tenant& tenant, const std::string& team_id, const std::string& display_name,
                     const std::string& membership_type) {
  // The team must exist already: the result of find is dereferenced unchecked. provision_team
  // meets this by creating the entry first, and create_channel by working on a team that was just
  // found.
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
  // An empty files_drive is how channel_files_folder recognises a channel whose files live in the
  // team's group drive, so it is filled only for the other membership types.
  if (membership_type != "standard") channel.files_drive = new_directory_id(tenant);
  team.channels.push_back(std::move(channel));
  // The reference points into the team's vector of channels, so it can dangle once another channel
  // is added to the same team. Use it before that, or look the channel up again by id.
  return team.channels.back();
}

std::pair<std::string, std::string> channel_files_folder(Tenant& tenant, const std::string& team_id,
                                                         const Channel& channel) {
  auto& drives = tenant.state<DriveStore>();
  // The prefix tells the two kinds of drive apart. For team "t1" a standard channel gives
  // "group:t1", while a channel whose files_drive is "d1" gives "drive:d1"; files_folder_json
  // relies on these prefixes.
  const auto drive =
      channel.files_drive.empty() ? "group:" + team_id : "drive:" + channel.files_drive;
  const auto name = channel.object["displayName"].get<std::string>();
  // Looking the folder up before adding it makes repeated calls return the same id. The channel's
  // displayName is the only link between the two, so the name must stay as it was when the folder
  // was made.
  if (const auto* folder = drives.find_by_name(drive, "root", name)) return {drive, folder->id};
  return {drive, drives.add_folder(drive, "root", name)};
}

nlohmann::json& add_channel_message(Tenant& tenant, Channel& channel, const std::string& user_id,
                                    const std::string& html, const std::string& created) {
  // An author who is not among the tenant's users does not stop the message: it is stored with the
  // given id and an empty display name.
  const auto* user = tenant.collection("users").find(user_id);
  const auto name = user != nullptr ? user->value("displayName", "") : std::string();
  // The id is built from the number of messages already held, so the first gets 1700000000000 and
  // the second 1700000000001. This keeps ids distinct within a channel as long as messages are
  // only appended; two channels can hold the same ids.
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
  // A user id that the tenant does not know gives nothing rather than a half-filled member.
  // conversation_members leaves such ids out of its list.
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
    // An owner may stand in both lists, as create_channel and add_channel_member store them. With
    // owners {a} and members {a, b} the result is a as owner and then b, not a twice.
    if (std::find(owners.begin(), owners.end(), id) != owners.end()) continue;
    if (auto one = conversation_member(tenant, scope, id, false)) listed.push_back(std::move(*one));
  }
  return listed;
}

// Looks up the team named by the first path capture. On nullptr the 404 is already written, so a
// handler must simply return and not reply again.
Team* team_of(Call& call) {
  auto* team = call.tenant().state<TeamStore>().find(call.param(1));
  if (team == nullptr) {
    call.reply_error(404, "NotFound", "No team found with Group Id " + call.param(1));
  }
  return team;
}

// Works like team_of for the second path capture: nullptr means the call has been answered. The
// pointer leads into team.channels and holds only until that vector changes.
Channel* channel_of(Call& call, Team& team) {
  for (auto& channel : team.channels) {
    if (channel.object["id"] == call.param(2)) return &channel;
  }
  call.reply_error(404, "NotFound", "Channel not found");
  return nullptr;
}

// Joins the group's descriptive fields with the settings kept in the Team. The group must still be
// in the "groups" collection, as its pointer is dereferenced unchecked; fields the group lacks
// come out as null.
nlohmann::json team_json(Tenant& tenant, const std::string& team_id, const Team& team) {
  const auto& group = *tenant.collection("groups").find(team_id);
  nlohmann::json object = {{"id", team_id},
                           {"displayName", group.value("displayName", nlohmann::json())},
                           {"description", group.value("description", nlohmann::json())},
                           {"visibility", group.value("visibility", nlohmann::json())},
                           {"webUrl", "https://teams.microsoft.com/l/team/" + team_id},
                           {"createdDateTime", group.value("createdDateTime", nlohmann::json())}};
  // The settings go in last, so a setting with the same key as one of the fields above would
  // replace it.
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
    // Both lists are consulted because a group's owner need not be among its members. The single
    // test per team also keeps a user who is in both from getting the team twice.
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

// Owners count as members here, so an owner of the team who is not in its member list can still
// join a private channel through may_join.
bool is_team_member(Tenant& tenant, const std::string& team_id, const std::string& user_id) {
  auto& groups = tenant.state<GroupStore>();
  const auto in = [&](const std::vector<std::string>& ids) {
    return std::ranges::find(ids, user_id) != ids.end();
  };
  return in(groups.members[team_id]) || in(groups.owners[team_id]);
}

// A user named in a request's conversationMember, and whether its roles make it an owner.
struct BoundMember {
  std::string user_id;
  bool owner = false;
};

// The member a request binds: "@odata.type" aadUserConversationMember, "user@odata.bind" of
// ".../users('{id or userPrincipalName}')" or ".../users/{id}", "roles" empty or ["owner"].
// Nothing, and the call answered with the service's refusal, when it is not such a member.
std::optional<BoundMember> bound_member(Call& call, const nlohmann::json& member) {
  // A missing field becomes an empty string, which fails the check below, so absent and malformed
  // bindings get the same 400.
  const auto type = base::string_member(member, "@odata.type").value_or("");
  const auto bind = base::string_member(member, "user@odata.bind").value_or("");
  // The quoted key form fills capture 1 and the path segment form fills capture 2; a match sets
  // exactly one of them. Both need at least one character, and the pattern is anchored so that
  // nothing may follow the user.
  static const std::regex k_bind(R"(^https?://[^/]+/v1\.0/users(?:\('([^']+)'\)|/([^/?#]+))$)");
  std::smatch parts;
  if (!base::equals_ignoring_case(type, "#microsoft.graph.aadUserConversationMember") ||
      !std::regex_match(bind, parts, k_bind)) {
    call.reply_error(400, "BadRequest", "Invalid conversation member.");
    return std::nullopt;
  }
  BoundMember bound;
  const auto roles =
      member.is_object() ? member.value("roles", nlohmann::json::array()) : nlohmann::json::array();
  // A single value is wrapped in an array, so "owner" is read like ["owner"]. An absent or empty
  // list leaves the user a plain member, while an explicit null becomes one entry that is not
  // "owner" and is refused.
  for (const auto& role : roles.is_array() ? roles : nlohmann::json::array({roles})) {
    if (role != "owner") {
      call.reply_error(400, "BadRequest", "Roles must be 'owner' or empty.");
      return std::nullopt;
    }
    bound.owner = true;
  }
  // Decoding comes before the comparison because a userPrincipalName in a URL may carry escapes,
  // such as %40 for the at sign.
  const auto key = percent_decode(parts[1].matched ? parts[1].str() : parts[2].str());
  for (const auto& user : call.tenant().collection("users").items()) {
    // The id must match exactly, the userPrincipalName in any letter case. Whichever matched, the
    // stored id is what goes on, so the member lists hold ids only and later comparisons with them
    // work.
    if (user.value("id", "") == key ||
        base::equals_ignoring_case(base::string_member(user, "userPrincipalName").value_or(""),
                                   key)) {
      bound.user_id = user["id"].get<std::string>();
      return bound;
    }
  }
  call.reply_error(404, "NotFound", "User " + key + " was not found.");
  return std::nullopt;
}

// Private channels take members of the team only; shared channels anyone of the tenant.
bool may_join(Call& call, const std::string& team_id, const std::string& membership_type,
              const std::string& user_id) {
  // Only "private" leads to the membership test; for other types the user is let through without
  // looking at the team. On false the 400 is already written and the caller must just return.
  if (membership_type != "private" || is_team_member(call.tenant(), team_id, user_id)) {
    return true;
  }
  call.reply_error(400, "BadRequest",
                   "User " + user_id + " must be a member of the team to join a private channel.");
  return false;
}

// POST /teams/{id}/channels. Standard and private channels answer 201 with the channel; a shared
// channel answers 202 with the operation that makes it (Location) and the channel's address
// (Content-Location). Private and shared channels need their members in the request, with one
// owner at least (a shared channel exactly one); a name the team has already is refused.
void create_channel(Call& call, Team& team) {
  // All refusals come before add_channel, so a rejected request leaves the team without a new
  // channel, member or operation. Keep new checks above that call.
  const auto body = call.json_body();
  const auto name = base::string_member(body, "displayName").value_or("");
  const auto type = base::string_member(body, "membershipType").value_or("standard");
  if (name.empty() || name.size() > 50) {
    return call.reply_error(400, "BadRequest",
                            "The channel needs a displayName of 1 to 50 characters.");
  }
  if (type != "standard" && type != "private" && type != "shared") {
    return call.reply_error(400, "BadRequest", "Unknown membershipType " + type + ".");
  }
  // The comparison ignores letter case, so "general" is refused in a team that has the "General"
  // channel from provision_team.
  for (const auto& existing : team.channels) {
    if (base::equals_ignoring_case(existing.object["displayName"].get<std::string>(), name)) {
      return call.reply_error(400, "BadRequest",
                              "Channel name already existed, please use other name.");
    }
  }
  // Null stands for members not given, whether the key is absent, is null, or the body is no
  // object. An empty array is not null, so a standard channel sent with [] is refused too.
  const auto members = body.is_object() ? body.value("members", nlohmann::json()) : nullptr;
  if (type == "standard" && !members.is_null()) {
    return call.reply_error(400, "BadRequest",
                            "Members can be given only for private or shared channels.");
  }
  std::vector<BoundMember> bound;
  if (type != "standard") {
    if (!members.is_array()) {
      return call.reply_error(400, "BadRequest", "A " + type + " channel needs its members.");
    }
    for (const auto& member : members) {
      auto one = bound_member(call, member);
      // bound_member has already answered the call, so the first bad member ends the request with
      // its own error.
      if (!one) return;
      bound.push_back(std::move(*one));
    }
    // An empty members array also ends here, with zero owners. Two owners are accepted for a
    // private channel but refused for a shared one.
    const auto owners = std::ranges::count_if(bound, [](const auto& b) { return b.owner; });
    if (owners == 0 || (type == "shared" && owners > 1)) {
      return call.reply_error(400, "BadRequest",
                              type == "shared"
                                  ? "A shared channel is created with exactly one owner."
                                  : "A private channel needs an owner.");
    }
  }
  const auto team_id = call.param(1);
  // Everyone is checked before the channel is made; one user outside the team is enough to refuse
  // the whole private channel.
  for (const auto& one : bound) {
    if (!may_join(call, team_id, type, one.user_id)) return;
  }
  // add_channel appends to this same team's channels. The reference is used to the end of the
  // function, so no other channel may be added in between.
  auto& channel = add_channel(call.tenant(), team_id, name, type);
  // A description that is absent or not a string is stored as null, so the key stays in the
  // channel's JSON.
  channel.object["description"] =
      body.is_object() && body.value("description", nlohmann::json()).is_string()
          ? body["description"]
          : nlohmann::json();
  for (const auto& one : bound) {
    // An owner goes into both lists. The duplicate check in add_channel_member searches only
    // members, and would miss owners if they were kept apart.
    channel.members.push_back(one.user_id);
    if (one.owner) channel.owners.push_back(one.user_id);
  }
  const auto channel_id = channel.object["id"].get<std::string>();
  if (type != "shared") return call.reply_json(201, channel.object);
  const auto operation_id = new_directory_id(call.tenant());
  // The channel exists by now, so the operation is recorded as finished from the start: a client
  // that polls the Location sees "succeeded" on its first request. Storing it under its id is what
  // lets the operations routes find it.
  team.operations[operation_id] = {
      {"id", operation_id},
      {"operationType", "createChannel"},
      {"createdDateTime", "2024-01-15T09:30:00Z"},
      {"status", "succeeded"},
      {"lastActionDateTime", "2024-01-15T09:30:05Z"},
      {"attemptsCount", 1},
      {"targetResourceId", channel_id},
      {"targetResourceLocation", "/teams('" + team_id + "')/channels('" + channel_id + "')"},
      {"error", nullptr}};
  call.response().status = 202;
  // The path uses quoted keys and carries no version prefix; the route that serves it matches the
  // same form with /v1.0 in front.
  call.response().set_header("Location",
                             "/teams('" + team_id + "')/operations('" + operation_id + "')");
  call.response().set_header("Content-Location",
                             "/teams('" + team_id + "')/channels('" + channel_id + "')");
}

// POST /teams/{id}/channels/{id}/members: private and shared channels only; 201 with the member.
void add_channel_member(Call& call, Channel& channel) {
  if (channel.object["membershipType"] == "standard") {
    return call.reply_error(400, "BadRequest",
                            "Members can be added only to private or shared channels.");
  }
  const auto bound = bound_member(call, call.json_body());
  // The order of the tests matters: bound is empty after a refusal and must be checked before
  // may_join reads its user_id. In either case the reply has been written.
  if (!bound || !may_join(call, call.param(1), channel.object["membershipType"].get<std::string>(),
                          bound->user_id)) {
    return;
  }
  if (std::ranges::find(channel.members, bound->user_id) != channel.members.end()) {
    return call.reply_error(400, "BadRequest",
                            "User " + bound->user_id + " is already a member of the channel.");
  }
  channel.members.push_back(bound->user_id);
  if (bound->owner) channel.owners.push_back(bound->user_id);
  // The dereference relies on bound_member having taken the id from the tenant's own users, so
  // conversation_member finds the user again.
  call.reply_json(201,
                  *conversation_member(call.tenant(), call.param(2), bound->user_id, bound->owner));
}

// The driveItem of a channel's files folder, with the drive it lives in.
nlohmann::json files_folder_json(Tenant& tenant, const std::string& team_id,
                                 const Channel& channel) {
  // Asking for the folder also creates it when the channel has none yet, so this JSON exists even
  // for a channel without files.
  const auto [drive, folder_id] = channel_files_folder(tenant, team_id, channel);
  auto item = tenant.state<DriveStore>().find(folder_id)->to_json();
  // The store's key is turned into a drive id: "drive:d1" loses its six-character prefix and gives
  // "d1", while "group:t1" becomes "b!group:t1".
  item["parentReference"] = {
      {"driveId", drive.starts_with("drive:") ? drive.substr(6) : "b!" + drive},
      {"driveType", "documentLibrary"}};
  item["webUrl"] = "https://" + tenant.id() + ".sharepoint.com/sites/" + team_id + "/" +
                   channel.object["displayName"].get<std::string>();
  return item;
}

// PUT /groups/{id}/team: a team made of a Microsoft 365 group that has an owner; 201 with the team.
void create_team_from_group(Call& call) {
  const auto group_id = call.param(1);
  if (!require_group(call, group_id)) return;
  auto& group = *call.tenant().collection("groups").find(group_id);
  // This check also protects the stored team: provisioning it again would reset its settings and
  // append a second "General" channel.
  if (call.tenant().state<TeamStore>().find(group_id) != nullptr) {
    return call.reply_error(409, "Conflict", "The group is already provisioned as a team.");
  }
  const auto types = group.value("groupTypes", nlohmann::json::array());
  if (std::ranges::find(types, "Unified") == types.end()) {
    return call.reply_error(400, "BadRequest", "Only Microsoft 365 groups can become teams.");
  }
  // Owners are read from GroupStore, not from the group's JSON, so a test has to register an owner
  // there before this request can succeed.
  if (call.tenant().state<GroupStore>().owners[group_id].empty()) {
    return call.reply_error(400, "BadRequest", "The group needs at least one owner.");
  }
  auto& team = provision_team(call.tenant(), group);
  call.reply_json(201, team_json(call.tenant(), group_id, team));
}

}  // namespace

// Registers the handlers on the Graph host. Those that page their results hold a reference to
// cloud, which must therefore outlive them.
void add_team_routes(FakeCloud& cloud) {
  auto& graph = cloud.graph();
  // The capture order is a contract with the helpers: the team id is param(1), and the channel
  // pattern built on this one adds the channel id as param(2).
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
  graph.route("POST", team + "/channels", [](Call& call) {
    if (auto* found = team_of(call)) create_channel(call, *found);
  });
  // An operation by path segments or, as the Location of a 202 names it, by OData keys.
  const auto operation = [](Call& call) {
    auto* found = team_of(call);
    if (found == nullptr) return;
    const auto it = found->operations.find(call.param(2));
    if (it == found->operations.end()) {
      return call.reply_error(404, "NotFound", "Operation not found");
    }
    call.reply_json(200, it->second);
  };
  graph.route("GET", team + "/operations/([^/]+)", operation);
  graph.route("GET", R"(/v1\.0/teams\('([^']+)'\)/operations\('([^']+)'\))", operation);
  graph.route("PUT", R"(/v1\.0/groups/([^/]+)/team)",
              [](Call& call) { create_team_from_group(call); });
  graph.route("GET", channel, [](Call& call) {
    auto* found = team_of(call);
    if (found == nullptr) return;
    if (auto* one = channel_of(call, *found)) call.reply_json(200, one->object);
  });
  graph.route("GET", team + "/members", [&cloud](Call& call) {
    // The team is looked up only for its 404; the people themselves come from the group's lists in
    // GroupStore.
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
    // The lists switch with the channel type but the scope does not: it is the channel id in both
    // cases. A team member's id under a standard channel thus differs from the one under the team.
    const bool own = one->object["membershipType"] != "standard";
    call.reply_json(
        200, cloud.page_of(
                 call, conversation_members(call.tenant(), call.param(2),
                                            own ? one->owners : groups.owners[call.param(1)],
                                            own ? one->members : groups.members[call.param(1)])));
  });
  graph.route("POST", channel + "/members", [](Call& call) {
    auto* found = team_of(call);
    if (found == nullptr) return;
    if (auto* one = channel_of(call, *found)) add_channel_member(call, *one);
  });
  graph.route("GET", channel + "/filesFolder", [](Call& call) {
    auto* found = team_of(call);
    if (found == nullptr) return;
    if (auto* one = channel_of(call, *found)) {
      call.reply_json(200, files_folder_json(call.tenant(), call.param(1), *one));
    }
  });
  graph.route("GET", channel + "/messages", [&cloud](Call& call) {
    auto* found = team_of(call);
    if (found == nullptr) return;
    auto* one = channel_of(call, *found);
    if (one == nullptr) return;
    // The limit is tested only when $top is given: 50 passes and 51 is refused. Text that does not
    // start with a number reads as 0 and is not refused here.
    if (!call.query("$top").empty() && std::atoi(call.query("$top").c_str()) > 50) {
      return call.reply_error(400, "BadRequest", "$top may not be above 50.");
    }
    call.reply_json(200, cloud.page_of(call, one->messages, 20));
  });
  graph.route("GET", R"(/v1\.0/me/joinedTeams)", [](Call& call) {
    if (const auto user = me(call)) list_joined_teams(call, (*user)["id"].get<std::string>());
  });
  // The path segment is compared with the stored user ids as it stands. One that matches nobody
  // gives 200 with an empty list, not a 404.
  graph.route("GET", R"(/v1\.0/users/([^/]+)/joinedTeams)",
              [](Call& call) { list_joined_teams(call, call.param(1)); });
}

}  // namespace halvora::fake
