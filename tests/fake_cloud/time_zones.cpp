/*
 * Converts between UTC instants and wall times for a small table of named zones, and reads and
 * writes the date-time text that goes with them. Both directions rest on in_daylight, which works
 * out the year's changeover instants in UTC from each zone's rule. The conversions dereference the
 * zone lookup unchecked, so a name from outside must pass is_known_zone first. Parsing reports bad
 * text as an empty optional.
 */
#include "time_zones.hpp"

#include <array>
#include <cstdio>

namespace halvora::fake {

namespace {

using namespace std::chrono;

enum class Daylight { none, united_states, european_union };

struct Zone {
  std::string_view name;
  minutes standard_offset;
  Daylight daylight;
};

constexpr std::array<Zone, 6> k_zones{{
    {"UTC", minutes(0), Daylight::none},
    {"Pacific Standard Time", minutes(-480), Daylight::united_states},
    {"Eastern Standard Time", minutes(-300), Daylight::united_states},
    {"W. Europe Standard Time", minutes(60), Daylight::european_union},
    {"GMT Standard Time", minutes(0), Daylight::european_union},
    {"Tokyo Standard Time", minutes(540), Daylight::none},
}};

const Zone* find_zone(std::string_view name) {
  for (const auto& zone : k_zones) {
    if (zone.name == name) return &zone;
  }
  return nullptr;
}

Seconds at(year_month_day day, hours hour) { return Seconds(sys_days(day)) + hour; }

// Whether daylight saving is in force at the UTC instant `utc`.
bool in_daylight(const Zone& zone, Seconds utc) {
  // The year is taken from the UTC date. Around New Year it can differ from the local one, but the
  // changeovers lie between March and November, so the answer is the same.
  const auto year = year_month_day(floor<days>(utc)).year();
  switch (zone.daylight) {
    case Daylight::none:
      return false;
    case Daylight::united_states: {
      // From the second Sunday of March, 02:00 standard time, to the first Sunday of November,
      // 02:00 daylight time.
      const auto start =
          at(year_month_day(year / March / Sunday[2]), hours(2)) - zone.standard_offset;
      // Daylight time is an hour ahead of standard, hence the extra hour taken off. For an offset
      // of -480 minutes, 02:00 becomes 10:00 and then 09:00 UTC.
      const auto end = at(year_month_day(year / November / Sunday[1]), hours(2)) -
                       zone.standard_offset - hours(1);
      return utc >= start && utc < end;
    }
    case Daylight::european_union: {
      // From the last Sunday of March to the last Sunday of October, both at 01:00 UTC.
      const auto start = at(year_month_day(year / March / Sunday[last]), hours(1));
      const auto end = at(year_month_day(year / October / Sunday[last]), hours(1));
      return utc >= start && utc < end;
    }
  }
  return false;
}

minutes offset_at(const Zone& zone, Seconds utc) {
  return zone.standard_offset + (in_daylight(zone, utc) ? hours(1) : hours(0));
}

bool read_number(std::string_view text, std::size_t from, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

bool is_known_zone(std::string_view zone) { return find_zone(zone) != nullptr; }

Seconds to_utc(WallTime wall, std::string_view zone_name) {
  const auto& zone = *find_zone(zone_name);
  const auto standard = wall.value - zone.standard_offset;
  // Tries the daylight reading first. At -300 minutes, 12:00 in July gives 17:00 or 16:00 UTC, and
  // 16:00 is in daylight time, so it wins. A wall time that occurs twice in autumn resolves to the
  // earlier instant; one skipped in spring falls back to the standard offset.
  const auto daylight = standard - hours(1);
  return in_daylight(zone, daylight) ? daylight : standard;
}

WallTime to_wall(Seconds utc, std::string_view zone_name) {
  return {utc + offset_at(*find_zone(zone_name), utc)};
}

std::optional<Seconds> parse_date_time(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The length test must come first, since it makes the fixed positions after it valid to index.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || !read_number(text, 0, 4, y) || !read_number(text, 5, 2, mo) ||
      !read_number(text, 8, 2, d) || !read_number(text, 11, 2, h) ||
      !read_number(text, 14, 2, mi) || !read_number(text, 17, 2, s)) {
    return std::nullopt;
  }
  // Fractional digits are dropped, not rounded, and a final "Z" is optional. Anything else left
  // over, such as "+02:00", is refused below.
  auto rest = text.substr(19);
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
  }
  if (rest == "Z") rest = {};
  const year_month_day date{year(y), month(static_cast<unsigned>(mo)),
                            day(static_cast<unsigned>(d))};
  // date.ok() rejects days the month lacks, such as 30 February; it must hold before the
  // conversion to sys_days.
  if (!rest.empty() || !date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return Seconds(sys_days(date)) + hours(h) + minutes(mi) + seconds(s);
}

namespace {

std::string format(Seconds value, const char* tail) {
  // Rounding down rather than toward zero keeps the time of day non-negative for instants before
  // 1970.
  const auto day_start = floor<days>(value);
  const year_month_day date(day_start);
  const hh_mm_ss time(value - day_start);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d%s", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), tail);
  return text;
}

}  // namespace

std::string format_date_time(Seconds value) { return format(value, ".0000000"); }

std::string format_utc(Seconds value) { return format(value, "Z"); }

std::string utc_now(const base::Clock& clock) {
  return format_utc(floor<seconds>(clock.system_now()));
}

}  // namespace halvora::fake
