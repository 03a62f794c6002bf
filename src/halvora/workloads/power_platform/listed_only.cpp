#include "halvora/workloads/power_platform/listed_only.hpp"

#include "halvora/base/redaction.hpp"
#include "halvora/graph/paging.hpp"

namespace halvora::workloads::power_platform {

void log_listed_only(engine::WorkloadCall& call, const ListedOnly& workload) {
  (void)engine::emit_event(call.events, engine::k_migration_progress, workload.started);
  const graph::Connection connection{call.client, call.sleeper};
  auto listed =
      graph::fetch_all_pages(graph::Service(connection, call.source_credential,
                                            auth::AccountKind::business, workload.resource),
                             workload.url);
  if (listed) {
    for (const auto& item : *listed) {
      const auto* name =
          item.is_object() && item.contains(workload.name) ? &item.at(workload.name) : nullptr;
      call.reports.add_report_log(call.report_id, workload.item_type,
                                  name != nullptr && name->is_string()
                                      ? name->get_ref<const std::string&>()
                                      : std::string(workload.unnamed),
                                  engine::ItemStatus::manual_action, workload.manual_action);
    }
  } else {
    call.reports.add_report_log(call.report_id, workload.fetch_type, "Fetch",
                                engine::ItemStatus::failed,
                                base::redact_urls_in_text(listed.error().text));
  }
  (void)engine::emit_event(call.events, engine::k_migration_progress, workload.completed);
}

}  // namespace halvora::workloads::power_platform
