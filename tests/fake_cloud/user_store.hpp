#pragma once

// The users of a tenant (its collection "users"), the signed-in user that "/me" names, and the
// tenant's domains (collection "domains"). Tests seed them with these helpers or add objects to
// the collections directly.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "fake_host.hpp"
#include "tenant.hpp"

namespace halvora::fake {

// A new id shaped like the directory's (a GUID), unique in the tenant.
std::string new_directory_id(Tenant& tenant);

// A member of the tenant: id, displayName, userPrincipalName, mail (the sign-in name),
// userType "Member", accountEnabled true; `extra` members are added or replace those.
nlohmann::json& add_user(Tenant& tenant, const std::string& display_name,
                         const std::string& user_principal_name,
                         const nlohmann::json& extra = nlohmann::json::object());

// The user named by its id or its userPrincipalName, as a path of "/users/{id}" names it; nothing
// when the tenant has none.
nlohmann::json* find_user(Tenant& tenant, const std::string& id_or_name);

// A guest invited from `email`: userType "Guest", mail `email` and the invited form of the sign-in
// name ("ann_fabrikam.com#EXT#@{tenant}.onmicrosoft.com").
nlohmann::json& add_guest(Tenant& tenant, const std::string& display_name,
                          const std::string& email);

// Whom delegated tokens of the tenant act for: one of its users, by id.
void set_signed_in_user(Tenant& tenant, const std::string& user_id);
// The signed-in user's object: the chosen user, else a user made on first use ("Signed-in user",
// member@{tenant}), kept outside the user collection until a test adds it.
nlohmann::json signed_in_user(Tenant& tenant);

// The user that "/me" names for this call; nothing, and the call answered with the service's
// 400, for a token of the application alone.
std::optional<nlohmann::json> me(Call& call);

// A domain of the tenant: id (its name), isInitial, isVerified, isDefault, authenticationType.
nlohmann::json& add_domain(Tenant& tenant, const std::string& name, bool is_initial,
                           bool is_verified);

}  // namespace halvora::fake
