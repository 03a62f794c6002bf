#include "halvora/workloads/teams/teams.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/json_args.hpp"
#include "halvora/engine/scope.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/request.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/drive/drive_copy.hpp"
#include "halvora/workloads/kit/destination_index.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/members/member_rule.hpp"
#include "halvora/workloads/teams/team_requests.hpp"

namespace halvora::workloads::teams {

namespace {

using nlohmann::json;

constexpr std::string_view k_member_sync = "Team Member Sync";

// An empty option list selects every step it governs.
bool selected(const std::vector<std::string>& options, std::string_view text) {
  return options.empty() || std::ranges::find(options, text) != options.end();
}

std::string channel_name(const json& channel) {
  return base::string_member_or(channel, "displayName", "General");
}

// "standard", "private" or "shared"; a type this code does not know counts as standard.
std::string membership_type(const json& channel) {
  auto type = base::string_member_or(channel, "membershipType", "standard");
  return type == "private" || type == "shared" ? type : "standard";
}

// The option of the settings that selects the channels of a membership type.
constexpr std::string_view k_standard_channels = "Standard Channels";
constexpr std::string_view k_private_channels = "Private Channels";
constexpr std::string_view k_shared_channels = "Shared Channels";

std::string_view channel_option(std::string_view type) {
  if (type == "private") return k_private_channels;
  if (type == "shared") return k_shared_channels;
  return k_standard_channels;
}

bool is_owner(const json& conversation_member) {
  const auto roles = conversation_member.is_object()
                         ? conversation_member.value("roles", json::array())
                         : json::array();
  return roles.is_array() && std::ranges::find(roles, json("owner")) != roles.end();
}

// A private or shared channel whose destination channel is known, for its files.
struct ChannelPair {
  std::string name;
  std::string source_id;
  std::string dest_id;
};

class TeamCopy {
 public:
  explicit TeamCopy(engine::Scope& scope)
      : m_scope(scope),
        m_source(scope.source(), scope.graph(), scope.mapping().source_id),
        m_dest(scope.dest(), scope.graph(), scope.mapping().dest_id),
        m_rule(scope.dest(), scope.graph(),
               members::domains_of(scope.mapping().source_email, scope.mapping().dest_email)) {}

  // Each step and each item of a step begins only while the application is not closing.
  void run() {
    const auto& config = m_scope.config();
    m_scope.progress(10.0, "Starting Teams Migration", "Connecting to underlying Group...");
    m_scope.progress(20.0, "Syncing Channels & Chats", "Fetching Source Channels");
    const bool channels =
        std::ranges::any_of(std::array{k_standard_channels, k_private_channels, k_shared_channels},
                            [&](std::string_view option) { return channel_selected(option); });
    // Only members of the team may join a private channel, so channels with a membership of
    // their own are made once the team's members are there.
    std::vector<json> own_membership;
    if (channels) {
      own_membership = copy_channels();
    } else {
      account_for_unselected_channels();
    }
    if (m_scope.stop_requested()) return;
    m_scope.progress(40.0, "Syncing Team Members", "Fetching Members");
    if (selected(config.items_to_migrate, "Team Permissions")) copy_members();
    for (const auto& channel : own_membership) {
      if (m_scope.stop_requested()) return;
      copy_own_membership_channel(channel);
    }
    if (m_scope.stop_requested() || !selected(config.content_to_migrate, "Files & Tabs")) return;
    m_scope.progress(60.0, "Syncing Files & Attachments", "SharePoint Drive");
    drive::migrate_drive_items(m_scope, {group_url(m_scope.mapping().source_id) + "/drive", "root",
                                         group_url(m_scope.mapping().dest_id) + "/drive", "root",
                                         drive::DriveContent::files_and_folders});
    for (const auto& pair : m_own_files) {
      if (m_scope.stop_requested()) return;
      copy_channel_files(pair);
    }
  }

 private:
  bool channel_selected(std::string_view option) const {
    return selected(m_scope.config().items_to_migrate, option);
  }

  std::string group_url(const std::string& id) const {
    return m_scope.graph() + "/groups/" + net::encode_path_segment(id);
  }

  // Lists both sides' channels, reuses or creates the standard ones and gives the private and
  // shared ones for later; a channel of a kind that the settings leave out is "Skipped".
  std::vector<json> copy_channels() {
    auto made = m_dest.ensure_team();
    if (!made) {
      m_scope.log("Team", m_scope.label(), engine::ItemStatus::failed,
                  "The destination team is not available: " + made.error().text);
      return {};
    }
    if (*made)
      m_scope.log("Team", m_scope.label(), engine::ItemStatus::migrated,
                  "Created from the destination group");
    auto source = m_source.channels();
    if (!source) {
      kit::log_not_listed(m_scope, "Channels", m_scope.label(), kit::ListedSide::source,
                          "the team's channels", source.error());
      return {};
    }
    auto existing = m_dest.channels();
    if (!existing) {
      kit::log_not_listed(m_scope, "Channels", m_scope.label(), kit::ListedSide::destination,
                          "the team's channels", existing.error());
      return {};
    }
    for (const auto& channel : *existing) {
      remember_channel(base::string_member_or(channel, "id"), channel_name(channel),
                       membership_type(channel));
    }
    std::vector<json> later;
    for (const auto& channel : *source) {
      if (m_scope.stop_requested()) break;
      const auto type = membership_type(channel);
      if (skipped_as_unselected(channel)) continue;
      if (type != "standard") {
        later.push_back(channel);
        continue;
      }
      copy_standard_channel(channel);
      note_messages(channel);
    }
    return later;
  }

  // With no kind of channel selected, no channel is made, and each one (with its files) is
  // accounted for by its "Skipped" entry.
  void account_for_unselected_channels() {
    auto source = m_source.channels();
    if (!source) {
      return kit::log_not_listed(m_scope, "Channels", m_scope.label(), kit::ListedSide::source,
                                 "the team's channels", source.error());
    }
    for (const auto& channel : *source) {
      if (m_scope.stop_requested()) return;
      (void)skipped_as_unselected(channel);
    }
  }

  // Logs the "Skipped" entry of a channel whose kind the settings leave out.
  bool skipped_as_unselected(const json& channel) {
    const auto option = channel_option(membership_type(channel));
    if (channel_selected(option)) return false;
    m_scope.log("Channel: " + channel_name(channel), m_scope.label(), engine::ItemStatus::skipped,
                "Not copied: \"" + std::string(option) + "\" is not selected");
    return true;
  }

  // A channel of the destination, listed or made by this copy.
  void remember_channel(const std::string& id, const std::string& name, const std::string& type) {
    (void)m_dest_channels.remember({"", name}, id);
    m_membership[id] = type;
  }

  // Whether a channel found by name may stand for a source channel of `type`; when not, the
  // entry says why and nothing is merged into it.
  bool same_membership(const kit::Found& found, const std::string& type, const std::string& entry) {
    const auto& there = m_membership[found.id];
    if (there == type) return true;
    m_scope.log(entry, m_scope.label(), engine::ItemStatus::manual_action,
                "A " + there + " channel of this name exists at the destination; the " + type +
                    " channel was not merged into it");
    return false;
  }

  void copy_standard_channel(const json& channel) {
    const auto name = channel_name(channel);
    const auto entry = "Channel: " + name;
    if (const auto found = m_dest_channels.find({"", name})) {
      if (same_membership(*found, "standard", entry)) {
        m_scope.log(entry, m_scope.label(), engine::ItemStatus::skipped,
                    engine::skip_text(found->reason));
      }
      return;
    }
    const json body = {{"displayName", name},
                       {"description", base::string_member_or(channel, "description")},
                       {"membershipType", "standard"}};
    auto id = m_dest.create_channel(body, m_scope.sleeper());
    if (!id)
      return m_scope.log(entry, m_scope.label(), engine::ItemStatus::failed, id.error().text);
    remember_channel(*id, name, "standard");
    m_scope.log(entry, m_scope.label(), engine::ItemStatus::migrated);
  }

  // Messages are read to say what is left to do; nothing is posted at the destination.
  void note_messages(const json& channel) {
    if (!selected(m_scope.config().content_to_migrate, "Chat & Conversations History")) return;
    const auto entry = "Channel Messages: " + channel_name(channel);
    const auto id = base::string_member_or(channel, "id");
    if (id.empty())
      return m_scope.log(entry, m_scope.label(), engine::ItemStatus::failed,
                         "The source channel has no id");
    auto messages = m_source.messages(id);
    if (!messages) {
      const int status = messages.error().status;
      if (status == 402 || status == 403)
        return m_scope.log(entry, m_scope.label(), engine::ItemStatus::messages_restricted,
                           messages.error().text);
      return kit::log_not_listed(m_scope, entry, m_scope.label(), kit::ListedSide::source,
                                 "the channel's messages", messages.error());
    }
    if (messages->empty()) return;
    m_scope.log(
        entry, m_scope.label(), engine::ItemStatus::manual_action,
        std::to_string(messages->size()) +
            " messages not copied: they were read from the source, but Graph cannot post them "
            "under their authors and times; export them from the source team");
  }

  void copy_members() {
    auto listed = graph::fetch_all_pages(
        m_scope.source(), group_url(m_scope.mapping().source_id) +
                              "/members?$select=" + std::string(members::k_member_select));
    if (!listed) {
      return kit::log_not_listed(m_scope, k_member_sync, m_scope.label(), kit::ListedSide::source,
                                 "the team's members", listed.error());
    }
    for (const auto& member : *listed) {
      if (auto id = base::string_member(member, "id")) m_source_users[*id] = member;
    }
    auto existing = graph::fetch_all_pages(
        m_scope.dest(), group_url(m_scope.mapping().dest_id) + "/members?$select=id");
    if (!existing) {
      return kit::log_not_listed(m_scope, k_member_sync, m_scope.label(),
                                 kit::ListedSide::destination, "the team's members",
                                 existing.error());
    }
    std::set<std::string> present;
    for (const auto& member : *existing) {
      if (auto id = base::string_member(member, "id")) present.insert(std::move(*id));
    }
    members::add_members(
        m_rule, *listed, std::move(present),
        [this](const std::string& user_id) {
          return members::add_group_member(m_scope.dest(), m_scope.graph(),
                                           m_scope.mapping().dest_id, user_id);
        },
        [this](const members::MemberOutcome& outcome) { log_member(k_member_sync, outcome); },
        m_scope.stop_token());
  }

  void log_member(std::string_view type, const members::MemberOutcome& outcome) {
    if (outcome.status == engine::ItemStatus::migrated) {
      return m_scope.log(type, m_scope.label(), outcome.status, outcome.detail);
    }
    m_scope.log(type, m_scope.label(), outcome.status, outcome.address + ": " + outcome.detail);
  }

  // The source user behind a channel's conversation member, read as the member rule needs it
  // (id, mail, userPrincipalName, userType); an outcome instead when there is none.
  struct SourceUser {
    std::optional<json> user;
    members::MemberOutcome outcome;
  };
  SourceUser source_user(const json& conversation_member) {
    const auto id = base::string_member_or(conversation_member, "userId");
    const auto address = base::string_member_or(conversation_member, "email", id);
    if (id.empty())
      return {std::nullopt, {address, engine::ItemStatus::skipped, "The member has no user id"}};
    if (const auto known = m_source_users.find(id); known != m_source_users.end()) {
      return {known->second, {}};
    }
    auto answer = m_scope.source().call(
        net::Request::get(m_scope.graph() + "/users/" + net::encode_path_segment(id) +
                          "?$select=" + std::string(members::k_member_select)));
    if (answer && answer->status() == 404) {
      return {std::nullopt,
              {address, engine::ItemStatus::skipped, "Not a user of the source tenant"}};
    }
    auto user = graph::success_or_refusal(std::move(answer));
    auto parsed = user ? user->json() : Result<json>(std::unexpected(user.error()));
    if (!parsed) {
      return {std::nullopt, {address, engine::ItemStatus::failed, parsed.error().text}};
    }
    m_source_users[id] = *parsed;
    return {*parsed, {}};
  }

  // A channel with members of its own: reused by name, or created by the first of its owners
  // who exists at the destination; then its other owners and members are added.
  void copy_own_membership_channel(const json& channel) {
    const auto name = channel_name(channel);
    const auto type = membership_type(channel);
    const auto entry = "Channel: " + name;
    const auto member_entry = "Channel Member: " + name;
    const auto source_id = base::string_member_or(channel, "id");
    if (source_id.empty()) {
      return m_scope.log(entry, m_scope.label(), engine::ItemStatus::failed,
                         "The source channel has no id");
    }
    auto listed = m_source.channel_members(source_id);
    if (!listed) {
      return kit::log_not_listed(m_scope, entry, m_scope.label(), kit::ListedSide::source,
                                 "the channel's members", listed.error());
    }
    ChannelPeople people;
    for (const auto& member : *listed) {
      auto found = source_user(member);
      if (!found.user) {
        people.outcomes.push_back(std::move(found.outcome));
        continue;
      }
      (is_owner(member) ? people.owners : people.others).push_back(std::move(*found.user));
    }
    const auto found = m_dest_channels.find({"", name});
    const auto dest_id = found ? reuse_channel(*found, type, entry, people)
                               : create_channel(channel, type, entry, people);
    for (const auto& outcome : people.outcomes) log_member(member_entry, outcome);
    if (!dest_id) return;
    for (const bool as_owner : {true, false}) {
      members::add_members(
          m_rule, as_owner ? people.owners : people.others, people.present,
          [&](const std::string& user_id) -> Status {
            auto added = m_dest.add_channel_member(*dest_id, user_id, as_owner);
            if (added) people.present.insert(user_id);
            return added;
          },
          [&](const members::MemberOutcome& outcome) { log_member(member_entry, outcome); },
          m_scope.stop_token());
    }
    m_own_files.push_back({name, source_id, *dest_id});
    note_messages(channel);
  }

  // The source users of a channel by role, the destination users it has already, and the
  // outcomes of members settled before any addition.
  struct ChannelPeople {
    std::vector<json> owners;
    std::vector<json> others;
    std::set<std::string> present;
    std::vector<members::MemberOutcome> outcomes;
  };

  std::optional<std::string> reuse_channel(const kit::Found& found, const std::string& type,
                                           const std::string& entry, ChannelPeople& people) {
    if (!same_membership(found, type, entry)) return std::nullopt;
    auto there = m_dest.channel_members(found.id);
    if (!there) {
      kit::log_not_listed(m_scope, entry, m_scope.label(), kit::ListedSide::destination,
                          "the channel's members", there.error());
      return std::nullopt;
    }
    for (const auto& member : *there) {
      if (auto id = base::string_member(member, "userId")) people.present.insert(std::move(*id));
    }
    m_scope.log(entry, m_scope.label(), engine::ItemStatus::skipped,
                engine::skip_text(found.reason));
    return found.id;
  }

  // The first owner who exists at the destination creates the channel (a shared channel takes
  // exactly one owner in its create); the owners before it are reported as they are.
  std::optional<std::string> create_channel(const json& channel, const std::string& type,
                                            const std::string& entry, ChannelPeople& people) {
    std::optional<members::MemberRule::Match> creator;
    while (!people.owners.empty() && !creator) {
      auto matched = m_rule.match(people.owners.front());
      people.owners.erase(people.owners.begin());
      if (matched.user_id) {
        creator = std::move(matched);
      } else {
        people.outcomes.push_back(std::move(matched.outcome));
      }
    }
    if (!creator) {
      m_scope.log(entry, m_scope.label(), engine::ItemStatus::skipped,
                  "No owner of the " + type +
                      " channel exists at the destination, and it is not created without one");
      return std::nullopt;
    }
    const auto name = channel_name(channel);
    const json body = {{"displayName", name},
                       {"description", base::string_member_or(channel, "description")},
                       {"membershipType", type},
                       {"members", json::array({m_dest.member_binding(*creator->user_id, true)})}};
    auto id = m_dest.create_channel(body, m_scope.sleeper());
    if (!id) {
      m_scope.log(entry, m_scope.label(), engine::ItemStatus::failed, id.error().text);
      return std::nullopt;
    }
    people.present.insert(*creator->user_id);
    remember_channel(*id, name, type);
    m_scope.log(entry, m_scope.label(), engine::ItemStatus::migrated);
    people.outcomes.insert(people.outcomes.begin(), creator->outcome);
    return *id;
  }

  // A private or shared channel's files live in a site of its own: they go from its files folder
  // to the destination channel's, never into the team's group drive.
  void copy_channel_files(const ChannelPair& pair) {
    const auto entry = "Channel Files: " + pair.name;
    auto from = m_source.files_folder(pair.source_id);
    if (!from) {
      return m_scope.log(
          entry, m_scope.label(), engine::ItemStatus::manual_action,
          "Files not copied: the source channel's files folder: " + from.error().text);
    }
    auto to = m_dest.files_folder(pair.dest_id);
    if (!to) {
      return m_scope.log(
          entry, m_scope.label(), engine::ItemStatus::manual_action,
          "Files not copied: the destination channel's files folder: " + to.error().text);
    }
    drive::migrate_drive_items(m_scope, {from->drive_url, from->folder_id, to->drive_url,
                                         to->folder_id, drive::DriveContent::files_and_folders});
  }

  engine::Scope& m_scope;
  TeamRequests m_source;
  TeamRequests m_dest;
  members::MemberRule m_rule;
  // The destination team's channels by name: the service keeps names unique regardless of case.
  kit::DestinationIndex m_dest_channels{kit::MatchRule::name,
                                        {.name_case = kit::NameCase::ascii_case_ignored}};
  std::map<std::string, std::string> m_membership;  // of each destination channel, by id
  std::map<std::string, json> m_source_users;       // by id, as the member rule reads them
  std::vector<ChannelPair> m_own_files;
};

}  // namespace

Status migrate_teams(engine::Scope& scope) {
  TeamCopy(scope).run();
  return {};
}

}  // namespace halvora::workloads::teams
