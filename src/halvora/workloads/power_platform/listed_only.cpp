/*
 * Reads one listing from the source and turns each item into a manual-action entry, with texts and
 * address supplied by the calling workload. Nothing is sent to the destination.
 */
#include "halvora/workloads/power_platform/listed_only.hpp"

#include "halvora/graph/paging.hpp"
#include "halvora/workloads/kit/not_listed.hpp"

namespace halvora::workloads::power_platform {

void log_listed_only(const engine::Scope& scope, const ListedOnly& listed_only) {
  scope.progress(10.0, std::string(listed_only.started), std::string(listed_only.workload));
  auto listed =
      graph::fetch_all_pages(scope.source().for_resource(listed_only.resource), listed_only.url);
  if (listed) {
    for (const auto& item : *listed) {
      // The path is tested first because at() throws when it is missing. A name that is present
      // but not a string gets the unnamed text too.
      const auto* name = item.is_object() && item.contains(listed_only.name)
                             ? &item.at(listed_only.name)
                             : nullptr;
      scope.log(listed_only.item_type,
                name != nullptr && name->is_string() ? name->get_ref<const std::string&>()
                                                     : std::string(listed_only.unnamed),
                engine::ItemStatus::manual_action, listed_only.manual_action);
    }
  } else {
    kit::log_not_listed(scope, listed_only.workload, "Fetch", kit::ListedSide::source, {},
                        listed.error());
  }
  // Also reached after a failed listing, so progress still ends at 100.
  scope.progress(100.0, std::string(listed_only.completed), "Done");
}

}  // namespace halvora::workloads::power_platform
