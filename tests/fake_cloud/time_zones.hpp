#pragma once

// The few time zones that the fake calendars know, with their daylight-saving rules, so that an
// event anchored in one zone moves against UTC at the zone's changes as it does in Outlook.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "halvora/base/clock.hpp"

namespace halvora::fake {

using Seconds = std::chrono::sys_seconds;

// A wall-clock time of some zone, counted like a UTC time (no zone of its own).
struct WallTime {
  Seconds value;
};

// Whether the zone (a Windows name such as "Pacific Standard Time", or "UTC") is known.
bool is_known_zone(std::string_view zone);

// The UTC instant of a wall time in `zone`; a wall time inside a spring gap counts as standard
// time. `zone` must be known.
Seconds to_utc(WallTime wall, std::string_view zone);
WallTime to_wall(Seconds utc, std::string_view zone);

// "2024-03-11T09:00:00", with or without fractions of a second and a trailing "Z".
std::optional<Seconds> parse_date_time(std::string_view text);
// "2024-03-11T09:00:00.0000000", the form of Graph's dateTimeTimeZone.
std::string format_date_time(Seconds value);
// "2024-03-11T16:00:00Z", the form of Graph's DateTimeOffset members.
std::string format_utc(Seconds value);
// The clock's time in that form.
std::string utc_now(const base::Clock& clock);

}  // namespace halvora::fake
