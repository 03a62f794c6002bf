/*
 * Turns the configured first and last dates into a half-open UTC window and applies it in two
 * ways: as a Graph $filter for the query, and as a direct test on an item's timestamp. Both go
 * through date_window(), so they agree on the limits. A date that is empty or malformed sets no
 * limit on its side.
 */
#include "halvora/engine/date_filter.hpp"

#include <chrono>
#include <optional>
#include <string_view>

#include "halvora/base/time_text.hpp"
#include "halvora/net/url.hpp"

namespace halvora::engine {

namespace {

// Accepts exactly "YYYY-MM-DD". The size is tested first, so the fixed positions read afterwards
// exist.
std::optional<std::chrono::year_month_day> calendar_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < lengths[i]; ++k) {
      const char c = text[starts[i] + k];
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  const std::chrono::year_month_day date{std::chrono::year(parts[0]),
                                         std::chrono::month(static_cast<unsigned>(parts[1])),
                                         std::chrono::day(static_cast<unsigned>(parts[2]))};
  // Digits alone are not enough: "2023-02-30" passes the loop and is refused here.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string instant_text(std::chrono::sys_seconds instant) {
  return base::format_utc(std::chrono::system_clock::time_point(instant), "%Y-%m-%dT%H:%M:%SZ");
}

// "YYYY-MM-DDTHH:MM:SS" at the start of a Graph timestamp; what follows (a fraction, "Z") is
// not read, since Graph gives every timestamp in UTC.
std::optional<std::chrono::sys_seconds> timestamp_instant(std::string_view text) {
  if (text.size() < 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto date = calendar_date(text.substr(0, 10));
  if (!date) return std::nullopt;
  int parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < 2; ++k) {
      // The hour, minute and second start at 11, 14 and 17, three characters apart.
      const char c = text[11 + 3 * static_cast<std::size_t>(i) + k];
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 60) return std::nullopt;
  return std::chrono::sys_days(*date) + std::chrono::hours(parts[0]) +
         std::chrono::minutes(parts[1]) + std::chrono::seconds(parts[2]);
}

enum class Bounds { both, start_only };

std::string filter_of(const MigrationConfig& config, DateProperty property, Bounds bounds) {
  const std::string name =
      property == DateProperty::received ? "receivedDateTime" : "lastModifiedDateTime";
  const auto window = date_window(config);
  std::string clause;
  if (window.from) clause = name + " ge " + instant_text(*window.from);
  // With start_only the end date is left out of the query even when it is set, so the result can
  // include items later than the window.
  if (window.before && bounds == Bounds::both) {
    if (!clause.empty()) clause += " and ";
    clause += name + " lt " + instant_text(*window.before);
  }
  // With no clause the whole parameter is left out, not sent with an empty value.
  if (clause.empty()) return {};
  // Only the clause is encoded; "$filter=" must stay literal to be read as the parameter's name.
  return "$filter=" + net::encode_path_segment(clause);
}

}  // namespace

// An end date of 2024-01-31 gives a `before` of 2024-02-01T00:00:00Z. The order of the two dates
// is not checked, so a start after the end gives a window that no readable timestamp falls in.
DateWindow date_window(const MigrationConfig& config) {
  DateWindow window;
  if (const auto from = calendar_date(config.date_from)) {
    window.from = std::chrono::sys_days(*from);
  }
  if (const auto to = calendar_date(config.date_to)) {
    // Before the next day's start, so the whole last day is inside the window.
    window.before = std::chrono::sys_days(*to) + std::chrono::days(1);
  }
  return window;
}

// Configurations with the same window get the same key, since a malformed date is treated like an
// empty one. A start alone gives "2024-01-01..", and no limits at all give an empty key.
std::string date_window_key(const MigrationConfig& config) {
  const auto date_text = [](const std::string& text) {
    return calendar_date(text) ? text : std::string();
  };
  const auto from = date_text(config.date_from);
  const auto to = date_text(config.date_to);
  if (from.empty() && to.empty()) return {};
  return from + ".." + to;
}

bool DateWindow::contains(std::string_view timestamp) const {
  const auto instant = timestamp_instant(timestamp);
  // A timestamp that cannot be read counts as inside, so such an item is not left out because of
  // its date.
  if (!instant) return true;
  return (!from || *instant >= *from) && (!before || *instant < *before);
}

std::string build_date_filter(const MigrationConfig& config, DateProperty property) {
  return filter_of(config, property, Bounds::both);
}

std::string build_start_filter(const MigrationConfig& config, DateProperty property) {
  return filter_of(config, property, Bounds::start_only);
}

}  // namespace halvora::engine
