/*
 * Describes the Power Apps listing to log_listed_only, which fetches and logs it, and returns
 * success whatever came of that.
 */
#include "halvora/workloads/power_platform/power_apps.hpp"

#include "halvora/workloads/power_platform/listed_only.hpp"

namespace halvora::workloads::power_platform {

Status migrate_power_apps(engine::Scope& scope) {
  // The values fill ListedOnly by position, so they must keep its field order. The texts are views
  // of literals, which outlive the call.
  log_listed_only(scope,
                  {scope.settings().powerapps_url +
                       "/providers/Microsoft.PowerApps/apps?api-version=2021-02-01",
                   auth::Resource::powerplatform, "Power App",
                   nlohmann::json::json_pointer("/properties/displayName"), "Unnamed App",
                   "Not migrated: export the app package and import it in the destination tenant",
                   "Power Apps", "Exporting Power Apps...", "Completed Power Apps Migration"});
  return {};
}

}  // namespace halvora::workloads::power_platform
