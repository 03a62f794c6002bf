#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

#include "blob.hpp"

namespace halvora::fake {

struct DriveItem {
  std::string id;
  std::string name;
  std::string user_id;
  std::string parent_id;  // "root" for the top level
  std::optional<Blob> content;  // files only

  nlohmann::json to_json() const;
};

// The drive items of one tenant, of all its users.
class DriveStore {
 public:
  std::string add_file(const std::string& user_id, const std::string& parent_id,
                       const std::string& name, Blob content);
  DriveItem* find(const std::string& id);
  DriveItem* find_by_name(const std::string& user_id, const std::string& parent_id,
                          const std::string& name);

 private:
  std::map<std::string, DriveItem> m_items;
  std::size_t m_next_id = 1;
};

}  // namespace halvora::fake
