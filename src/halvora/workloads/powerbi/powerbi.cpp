/*
 * Hands log_listed_only the Power BI report listing and its texts; a failed fetch becomes an entry
 * there, so the status is success either way.
 */
#include "halvora/workloads/powerbi/powerbi.hpp"

#include "halvora/workloads/power_platform/listed_only.hpp"

namespace halvora::workloads::powerbi {

Status migrate_powerbi(engine::Scope& scope) {
  // A report has its name at the top level, hence "/name" rather than a nested path.
  power_platform::log_listed_only(
      scope, {scope.settings().powerbi_url + "/v1.0/myorg/reports", auth::Resource::powerbi,
              "Power BI Report", nlohmann::json::json_pointer("/name"), "Unnamed Report",
              "Not migrated: export the report and import it in the destination tenant with the "
              "Power BI export and import",
              "Power BI", "Exporting Power BI Reports...", "Completed Power BI Migration"});
  return {};
}

}  // namespace halvora::workloads::powerbi
