#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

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

// The same `$filter` with the window's start alone ("... ge ..."), for a listing that takes no
// other condition (a message delta); the empty text when `dateFrom` is not set. The caller tests
// the window's end itself.
std::string build_start_filter(const MigrationConfig& config, DateProperty property);

// The same window as instants, for a listing that is read whole and tested item by item (a drive
// listing keeps every folder, since an old folder may hold new files, and tests its files).
struct DateWindow {
  std::optional<std::chrono::sys_seconds> from;    // inclusive: the start of `dateFrom`
  std::optional<std::chrono::sys_seconds> before;  // exclusive: the day after `dateTo`

  bool empty() const { return !from && !before; }
  // Whether a Graph timestamp ("2024-03-01T10:00:00Z", a fraction allowed) lies inside. One that
  // cannot be read counts as inside, so that nothing is left out on a guess.
  bool contains(std::string_view timestamp) const;
};
DateWindow date_window(const MigrationConfig& config);

// The window's dates as a part of a delta key: "{dateFrom}..{dateTo}" with a date that counts as
// not set left empty ("2024-01-01.."), or "" when neither is set, so a run without dates keeps
// the key it always had.
std::string date_window_key(const MigrationConfig& config);

}  // namespace halvora::engine
