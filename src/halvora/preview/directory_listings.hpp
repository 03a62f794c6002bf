#pragma once

// The six listings of a tenant that the mapping screen pairs and the preview's user picker
// shows: users, guests, security groups, Microsoft 365 groups, teams and sites. Each follows
// the collection's next links to the end (up to k_listing_limit entries) and rejects the call
// with the service's refusal, so a refused request never looks like an empty tenant.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/preview/preview_request.hpp"

namespace halvora::preview {

enum class Listing { users, guests, security_groups, m365_groups, teams, sites };

// One listed object as three texts: id, display name and a third text by listing (the e-mail
// of a directory entry, a site's web address, a team's description), fallbacks applied; a user
// is marked when it is a guest (userType "Guest", or "#EXT#" in its sign-in name).
struct ListingEntry {
  std::string id;
  std::string display_name;
  std::string third;
  bool guest = false;
};

// The entries of one listing. A personal account has only itself, from "/me", in the user
// listing and nothing in the others (no request is made for those).
Result<std::vector<ListingEntry>> list_tenant(const Services& services, Listing listing,
                                              const std::string& token, bool is_personal);

// The answer of the listing's command: DirectoryEntry {id, display_name, email}, TeamInfo
// {id, display_name, description} or SiteInfo {id, display_name, web_url} records. The user
// and guest listings' entries also carry `is_guest`, so that a guest is never taken for the
// person it stands for.
nlohmann::ordered_json to_json(Listing listing, const std::vector<ListingEntry>& entries);

// The command body of a listing: arguments `token` and `isPersonal`.
Result<nlohmann::ordered_json> fetch_listing(const base::CommandArgs& args,
                                             const Services& services, Listing listing);

}  // namespace halvora::preview
