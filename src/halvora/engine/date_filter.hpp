#pragma once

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

}  // namespace halvora::engine
