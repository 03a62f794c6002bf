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

// The conversations of the groups of one tenant; the groups themselves are the tenant's
// collection "groups" ({"id", "mail", "displayName"}).
struct GroupStore {
  std::map<std::string, std::vector<GroupThread>> threads;  // by group id

  GroupThread& add_thread(Tenant& tenant, const std::string& group_id, std::string topic,
                          Seconds last_delivered);
};

}  // namespace halvora::fake
