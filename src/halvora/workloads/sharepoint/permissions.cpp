/*
 * Turns a site's permission listing into report entries and sends no change to either tenant. Each
 * permission is reduced to a name and a text of roles by two helpers that tolerate missing or
 * oddly typed members; a general entry closes the report unless a stop request came during the
 * loop.
 */
#include "halvora/workloads/sharepoint/permissions.hpp"

#include <string>
#include <vector>

#include "halvora/base/json_args.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/workloads/kit/not_listed.hpp"

namespace halvora::workloads::sharepoint {

namespace {

using engine::ItemStatus;
using nlohmann::json;

constexpr std::string_view k_permission = "Permission";

// The display names of the applications a permission is granted to.
std::string applications_of(const json& permission) {
  for (const auto* member : {"grantedToIdentitiesV2", "grantedToIdentities"}) {
    if (!permission.is_object() || !permission.contains(member)) continue;
    const auto& identities = permission.at(member);
    // An empty or mistyped member falls through to the next one: with grantedToIdentitiesV2 as []
    // the names come from grantedToIdentities.
    if (!identities.is_array() || identities.empty()) continue;
    std::vector<std::string> names;
    for (const auto& identity : identities.get_ref<const json::array_t&>()) {
      if (!identity.is_object() || !identity.contains("application")) continue;
      if (auto name = base::string_member_or(identity["application"], "displayName"); !name.empty())
        names.push_back(std::move(name));
    }
    // The first filled list decides, even when none of its identities is an application; the
    // result is then empty and the caller shows the permission's id.
    return joined(names);
  }
  return {};
}

std::string roles_of(const json& permission) {
  std::vector<std::string> roles;
  const auto it = permission.find("roles");
  if (it == permission.end() || !it->is_array()) return {};
  for (const auto& role : *it) {
    // A role that is not text is passed over, since get<std::string> would throw on it.
    if (role.is_string()) roles.push_back(role.get<std::string>());
  }
  return joined(roles);
}

}  // namespace

void migrate_sharepoint_permissions(const SiteRun& site) {
  const engine::Scope& scope = site.scope();
  auto permissions = graph::fetch_all_pages(scope.source(), site.source_site() + "/permissions");
  if (!permissions) {
    // No return here: the general entry below is logged even when the listing failed.
    kit::log_not_listed(scope, k_permission, "Site permissions", kit::ListedSide::source,
                        "the site's permissions", permissions.error());
  } else {
    for (const auto& permission : *permissions) {
      if (scope.stop_requested()) return;
      const auto id = base::string_member_or(permission, "id", "Permission");
      scope.progress(70.0, "Migrating Site Permissions", "Permission: " + id);
      base::Permit permit(scope.permits());
      auto name = applications_of(permission);
      scope.log(k_permission, name.empty() ? id : name, ItemStatus::manual_action,
                roles_of(permission));
    }
  }
  scope.log(k_permission, "Users, groups and items", ItemStatus::manual_action,
            "User, group and item permissions are not copied: grant them at the destination site");
}

}  // namespace halvora::workloads::sharepoint
