#pragma once

// The photos of a tenant's users, kept by user id with the image type they were stored as.
// profile_routes.cpp serves them and the updates of users and groups.

#include <map>
#include <string>

#include "tenant.hpp"

namespace halvora::fake {

struct UserPhoto {
  std::string content_type;  // "image/jpeg", "image/png", ...
  std::string bytes;
};

struct PhotoStore {
  std::map<std::string, UserPhoto> by_user_id;
};

// Gives the user (by id) a photo, replacing the one it had.
inline void set_user_photo(Tenant& tenant, const std::string& user_id, std::string content_type,
                           std::string bytes) {
  tenant.state<PhotoStore>().by_user_id[user_id] = {std::move(content_type), std::move(bytes)};
}

}  // namespace halvora::fake
