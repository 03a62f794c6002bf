#pragma once

// Teams of a tenant. A team is a Microsoft 365 group (collection "groups") whose
// resourceProvisioningOptions hold "Team"; its members are the group's members and owners
// (GroupStore). This store keeps what the team adds: its settings and its channels, each with
// its own members (private and shared channels) and messages.

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "tenant.hpp"

namespace halvora::fake {

struct Channel {
  nlohmann::json object;  // id, displayName, description, membershipType, createdDateTime, ...
  std::vector<std::string> members;      // user ids; private and shared channels only
  std::vector<std::string> owners;       // user ids; private and shared channels only
  std::vector<nlohmann::json> messages;  // chatMessage objects, oldest first
};

struct Team {
  nlohmann::json settings;        // visibility, isArchived, memberSettings, guestSettings, ...
  std::vector<Channel> channels;  // "General" first
};

struct TeamStore {
  std::map<std::string, Team> teams;  // by group id

  Team* find(const std::string& team_id);
};

// A Microsoft 365 group provisioned as a team, with its "General" channel. Gives the group.
nlohmann::json& add_team(Tenant& tenant, const std::string& display_name,
                         const std::string& mail_nickname,
                         const nlohmann::json& extra = nlohmann::json::object());
// A channel of the team: membershipType "standard", "private" or "shared". Gives the channel.
Channel& add_channel(Tenant& tenant, const std::string& team_id, const std::string& display_name,
                     const std::string& membership_type = "standard");
// A message posted in a channel by a user of the tenant, at `created` ("2024-...Z").
nlohmann::json& add_channel_message(Tenant& tenant, Channel& channel, const std::string& user_id,
                                    const std::string& html, const std::string& created);

}  // namespace halvora::fake
