#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "tenant.hpp"
#include "time_zones.hpp"

namespace halvora::fake {

// A conversation thread of a group with its posts, in the order they were stored.
struct GroupThread {
  std::string id;
  std::string topic;
  Seconds last_delivered{};
  std::vector<nlohmann::json> posts;  // body, sender, from, createdDateTime, ...
};

// What a group is, by the members the directory gives it: a security group (securityEnabled, not
// mail-enabled), a Microsoft 365 group (groupTypes ["Unified"], mail-enabled), a distribution
// list (mail-enabled only) or a mail-enabled security group.
enum class GroupKind { security, microsoft365, distribution, mail_enabled_security };

// The groups of one tenant are its collection "groups" ({"id", "displayName", "mail",
// "groupTypes", "securityEnabled", "mailEnabled", "resourceProvisioningOptions", ...}); this
// store keeps what hangs off them: members and owners (ids of the tenant's users) and
// conversations.
struct GroupStore {
  std::map<std::string, std::vector<GroupThread>> threads;  // by group id
  std::map<std::string, std::vector<std::string>> members;  // by group id, in the order added
  std::map<std::string, std::vector<std::string>> owners;   // by group id, in the order added
  // Groups made through POST /groups are not usable by Planner until their directory entry has
  // reached every service, a few seconds after creation; by group id.
  std::map<std::string, Seconds> usable_from;

  GroupThread& add_thread(Tenant& tenant, const std::string& group_id, std::string topic,
                          Seconds last_delivered);
};

// A group of `kind` with a directory id; `mail_nickname` gives mail "{nickname}@{tenant}" to the
// mail-enabled kinds. `extra` members are added or replace those.
nlohmann::json& add_group(Tenant& tenant, GroupKind kind, const std::string& display_name,
                          const std::string& mail_nickname,
                          const nlohmann::json& extra = nlohmann::json::object());
// Adds a user (by id) to the group's members, or to its owners.
void add_group_member(Tenant& tenant, const std::string& group_id, const std::string& user_id);
void add_group_owner(Tenant& tenant, const std::string& group_id, const std::string& user_id);

// How long after its creation a group made through POST /groups refuses Planner's requests.
inline constexpr std::chrono::seconds k_group_provisioning{15};

}  // namespace halvora::fake
