#pragma once

#include <optional>
#include <string>

#include "halvora/engine/options.hpp"

namespace halvora::engine {

// The date property that a listing filters on.
enum class DateProperty {
  received,       // receivedDateTime: messages
  last_modified,  // lastModifiedDateTime: drive items
};

// The `$filter` query parameter for the run's date window, ready to be appended to a URL after
// "?" or "&" (the clause is percent-encoded), or the empty text when neither date is set.
// `dateFrom` keeps items from the start of that day, `dateTo` items up to the end of that day:
//   $filter=receivedDateTime ge 2024-01-01T00:00:00Z and receivedDateTime lt 2024-07-01T00:00:00Z
// (shown decoded). A date that is not a calendar date written YYYY-MM-DD counts as not set.
std::string build_date_filter(const MigrationConfig& config, DateProperty property);

// The same window as UTC instants written "2024-01-01T00:00:00Z", for listings that filter on
// other properties: from the start of `dateFrom`, and before the start of the day after
// `dateTo`; each absent when its date is not set.
struct DateWindow {
  std::optional<std::string> from;
  std::optional<std::string> before;
};
DateWindow date_window(const MigrationConfig& config);

}  // namespace halvora::engine
