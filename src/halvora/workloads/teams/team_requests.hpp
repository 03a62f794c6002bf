#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "halvora/base/clock.hpp"
#include "halvora/base/result.hpp"
#include "halvora/graph/service.hpp"

namespace halvora::workloads::teams {

// The Graph requests of one team on one side. Ids go into paths as one encoded segment each.
class TeamRequests {
 public:
  TeamRequests(graph::Service service, std::string graph_root, std::string team_id);

  const std::string& graph_root() const { return m_root; }

  // Whether the team exists; when the group is not a team yet, the team is made of it (the group
  // must have an owner). Gives whether it was made now.
  Result<bool> ensure_team() const;

  // Every channel (id, displayName, description, membershipType).
  Result<std::vector<nlohmann::json>> channels() const;
  // Every top-level message of a channel.
  Result<std::vector<nlohmann::json>> messages(const std::string& channel_id) const;
  // The conversation members of a channel (userId, roles, email, ...).
  Result<std::vector<nlohmann::json>> channel_members(const std::string& channel_id) const;

  // Creates a channel from `body` and gives its id. A shared channel answers 202 with an
  // operation, which is followed until it ends.
  Result<std::string> create_channel(const nlohmann::json& body, base::Sleeper& sleeper) const;
  // Adds a user of this tenant to a private or shared channel, as owner or member.
  Status add_channel_member(const std::string& channel_id, const std::string& user_id,
                            bool owner) const;

  // The drive and folder that hold a channel's files.
  struct FilesFolder {
    std::string drive_url;  // "{graph}/v1.0/drives/{id}"
    std::string folder_id;
  };
  Result<FilesFolder> files_folder(const std::string& channel_id) const;

  // The conversation member that binds a user of this tenant, as channel requests take it.
  nlohmann::json member_binding(const std::string& user_id, bool owner) const;

 private:
  std::string team_url() const;
  std::string channel_url(const std::string& channel_id) const;
  Result<std::string> follow_operation(const std::string& location, base::Sleeper& sleeper) const;

  graph::Service m_service;
  std::string m_root;
  std::string m_team_id;
};

}  // namespace halvora::workloads::teams
