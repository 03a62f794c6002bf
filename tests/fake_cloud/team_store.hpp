#pragma once

// Teams of a tenant. A team is a Microsoft 365 group (collection "groups") whose
// resourceProvisioningOptions hold "Team"; its members are the group's members and owners
// (GroupStore). This store keeps what the team adds: its settings and its channels, each with
// its own members (private and shared channels) and messages.

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tenant.hpp"

namespace halvora::fake {

struct Channel {
  nlohmann::json object;  // id, displayName, description, membershipType, createdDateTime, ...
  std::vector<std::string> members;      // user ids; private and shared channels only
  std::vector<std::string> owners;       // user ids; private and shared channels only
  std::vector<nlohmann::json> messages;  // chatMessage objects, oldest first
  // Private and shared channels keep their files in a site of their own: the DriveStore key
  // "drive:{files_drive}". Standard channels keep theirs in a folder of the team's group drive.
  std::string files_drive;
};

struct Team {
  nlohmann::json settings;        // visibility, isArchived, memberSettings, guestSettings, ...
  std::vector<Channel> channels;  // "General" first
  std::map<std::string, nlohmann::json> operations;  // teamsAsyncOperation objects by id
};

struct TeamStore {
  std::map<std::string, Team> teams;  // by group id

  Team* find(const std::string& team_id);
};

// A Microsoft 365 group provisioned as a team, with its "General" channel. Gives the group.
nlohmann::json& add_team(Tenant& tenant, const std::string& display_name,
                         const std::string& mail_nickname,
                         const nlohmann::json& extra = nlohmann::json::object());
// A channel of the team: membershipType "standard", "private" or "shared" (these two with a
// drive of their own for their files). Gives the channel.
Channel& add_channel(Tenant& tenant, const std::string& team_id, const std::string& display_name,
                     const std::string& membership_type = "standard");
// The folder that holds a channel's files, made on first use: a folder named after the channel in
// the team's group drive, or the root folder of that name in a private or shared channel's own
// drive. Gives the DriveStore key of its drive and the folder's id.
std::pair<std::string, std::string> channel_files_folder(Tenant& tenant, const std::string& team_id,
                                                         const Channel& channel);
// A message posted in a channel by a user of the tenant, at `created` ("2024-...Z").
nlohmann::json& add_channel_message(Tenant& tenant, Channel& channel, const std::string& user_id,
                                    const std::string& html, const std::string& created);

}  // namespace halvora::fake
