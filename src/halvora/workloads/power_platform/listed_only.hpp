#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "halvora/auth/token_source.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::power_platform {

// A workload that can only list what the source holds: the content moves through an export at
// the source and an import at the destination, which the administrator runs.
struct ListedOnly {
  std::string url;                    // the whole listing, read with fetch_all_pages
  auth::Resource resource;            // whose token the listing takes
  std::string_view item_type;         // each listed item's entry
  nlohmann::json::json_pointer name;  // where an item's name is
  std::string_view unnamed;           // the name of an item without one
  std::string_view manual_action;     // what the administrator does, the entry's message
  std::string_view workload;          // the entry of a listing that failed, named "Fetch"
  std::string_view started;           // the progress status at 10, with `workload` as item
  std::string_view completed;         // the progress status at 100, with "Done" as item
};

// Reports `started`, logs every listed item "Manual Action Required" with the message (a listing
// is not a migration), or one "Failed" "Fetch" entry with the listing's error, reports
// `completed`.
void log_listed_only(const engine::Scope& scope, const ListedOnly& listed_only);

}  // namespace halvora::workloads::power_platform
