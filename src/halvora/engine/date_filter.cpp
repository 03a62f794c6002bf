#include "halvora/engine/date_filter.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include "halvora/net/url.hpp"

namespace halvora::engine {

namespace {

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
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string start_of_day(std::chrono::year_month_day date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT00:00:00Z", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

}  // namespace

DateWindow date_window(const MigrationConfig& config) {
  DateWindow window;
  if (const auto from = calendar_date(config.date_from)) window.from = start_of_day(*from);
  if (const auto to = calendar_date(config.date_to)) {
    // Before the next day's start, so the whole last day is inside the window.
    window.before = start_of_day(std::chrono::year_month_day(std::chrono::sys_days(*to) +
                                                             std::chrono::days(1)));
  }
  return window;
}

std::string build_date_filter(const MigrationConfig& config, DateProperty property) {
  const std::string name =
      property == DateProperty::received ? "receivedDateTime" : "lastModifiedDateTime";
  const auto window = date_window(config);
  std::string clause;
  if (window.from) clause = name + " ge " + *window.from;
  if (window.before) {
    if (!clause.empty()) clause += " and ";
    clause += name + " lt " + *window.before;
  }
  if (clause.empty()) return {};
  return "$filter=" + net::encode_path_segment(clause);
}

}  // namespace halvora::engine
