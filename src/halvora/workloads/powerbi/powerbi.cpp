#include "halvora/workloads/powerbi/powerbi.hpp"

#include "halvora/workloads/power_platform/listed_only.hpp"

namespace halvora::workloads::powerbi {

Status migrate_powerbi(engine::WorkloadCall& call) {
  power_platform::log_listed_only(
      call, {call.settings.powerbi_url + "/v1.0/myorg/reports",
             auth::Resource::powerbi,
             "Power BI Report",
             nlohmann::json::json_pointer("/name"),
             "Unnamed Report",
             "Not migrated: export the report and import it in the destination tenant with the "
             "Power BI export and import",
             "Power BI",
             {call.mapping_label, 10.0, "Exporting Power BI Reports...", "Power BI"},
             {call.mapping_label, 100.0, "Completed Power BI Migration", "Done"}});
  return {};
}

}  // namespace halvora::workloads::powerbi
