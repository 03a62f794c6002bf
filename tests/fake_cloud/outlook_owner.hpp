#pragma once

// What the Outlook route files (calendars, contacts, categories, rules, To Do) share: whose data a
// path names, and ids shaped like the service's.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fake_host.hpp"
#include "tenant.hpp"

namespace halvora::fake {

// The pattern of a mailbox owner in a Graph path: "me" or "users/{id}", one capture group.
inline constexpr std::string_view k_mailbox_owner = R"((me|users/[^/]+))";

// The owner that capture group `group` names ("me" or "users/{id}", decoded). "/me" needs a token
// of a signed-in user: for an application token the call is answered with the service's 400 and
// nothing is given.
std::optional<std::string> mailbox_owner(Call& call, std::size_t group);

// The group that capture group `group` names ("groups/{id}", decoded). Group conversations and
// calendars answer signed-in users only (see require_delegated), and a group that does not exist
// gives the service's 404; nothing is given then.
std::optional<std::string> group_owner(Call& call, std::size_t group);
// Whether the tenant has the group; otherwise the call is answered with the service's 404.
bool require_group(Call& call, const std::string& group_id);

// Whether the call's token acts for a signed-in user; otherwise the call is answered with the 403
// that the service gives applications for APIs that support delegated permissions only.
bool require_delegated(Call& call);

// A new id for an object of `kind`, unique in the cloud and holding "/", "+" and "=" as the
// service's ids do, so that one placed in a path without percent-encoding finds nothing.
std::string new_outlook_id(Tenant& tenant, std::string_view kind);

// The collection `name` ("contacts", "todo/lists", ...) of one owner.
Collection& owner_collection(Tenant& tenant, const std::string& owner, const std::string& name);

// The same, filled by `seed` when it is first used: what every new mailbox has from the start.
Collection& owner_collection(Tenant& tenant, const std::string& owner, const std::string& name,
                             const std::function<void(Collection&)>& seed);

// Stores what a create request sets, with a new id of `kind`; the request's own "id" and its
// annotations are left out, as the service ignores them, and so are its extended properties,
// which the service never shows as members (extended_properties.hpp). Gives the stored object.
nlohmann::json& store_created(Tenant& tenant, Collection& collection, const nlohmann::json& body,
                              std::string_view kind);

// The "Prefer: outlook.timezone" zone of a request, when it names one.
std::optional<std::string> preferred_time_zone(const Call& call);

}  // namespace halvora::fake
