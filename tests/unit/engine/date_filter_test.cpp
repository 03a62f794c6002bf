/*
 * Checks how the two date texts of a MigrationConfig become a query filter, a key for stored delta
 * links and a test on single timestamps. Each table row fills date_from and date_to and compares
 * the result of one or two functions. The three views have to agree: the last day counts in full,
 * and a date that cannot be read sets no bound.
 */
#include "halvora/engine/date_filter.hpp"

#include <gtest/gtest.h>

namespace halvora::engine {
namespace {

TEST(BuildDateFilter, CoversWholeDaysAndIsReadyForAUrl) {
  struct Case {
    const char* from;
    const char* to;
    DateProperty property;
    const char* expected;
  };
  // The end is exclusive and lies one day after date_to, so items from late on the last day are
  // still matched: "2024-06-30" becomes "lt 2024-07-01T00:00:00Z". The rows around it cross a
  // month, a year and the end of February in a leap year and a common one. Spaces and colons come
  // out as %20 and %3A, since the text goes into a URL as it is.
  const Case cases[] = {
      {"2024-01-01", "", DateProperty::received,
       "$filter=receivedDateTime%20ge%202024-01-01T00%3A00%3A00Z"},
      {"2024-01-01", "2024-06-30", DateProperty::last_modified,
       "$filter=lastModifiedDateTime%20ge%202024-01-01T00%3A00%3A00Z%20and%20"
       "lastModifiedDateTime%20lt%202024-07-01T00%3A00%3A00Z"},
      {"", "2024-12-31", DateProperty::received,
       "$filter=receivedDateTime%20lt%202025-01-01T00%3A00%3A00Z"},
      {"", "2024-02-28", DateProperty::received,
       "$filter=receivedDateTime%20lt%202024-02-29T00%3A00%3A00Z"},
      {"", "2023-02-28", DateProperty::received,
       "$filter=receivedDateTime%20lt%202023-03-01T00%3A00%3A00Z"},
      {"", "", DateProperty::received, ""},
      {"", "", DateProperty::last_modified, ""},
      // Not a calendar date written YYYY-MM-DD: no condition.
      {"2023-02-29", "", DateProperty::received, ""},
      {"2024-13-01", "", DateProperty::received, ""},
      {"2024-1-01", "", DateProperty::received, ""},
      {" 2024-01-01", "", DateProperty::received, ""},
      {"2024/01/01", "", DateProperty::received, ""},
      {"2024-01-01T00:00:00Z", "", DateProperty::received, ""},
      {"2024-01-01' or 1 eq 1", "", DateProperty::received, ""},
  };
  for (const auto& c : cases) {
    // The first operand has to be a std::string, because two character pointers cannot be added.
    SCOPED_TRACE(std::string(c.from) + " / " + c.to);
    MigrationConfig config;
    config.date_from = c.from;
    config.date_to = c.to;
    EXPECT_EQ(build_date_filter(config, c.property), c.expected);
  }
}

// The key separates stored links by window, while the start filter carries the lower bound alone.
// With 2024-01-01 to 2024-06-30, both dates are in the key but the filter has just the "ge"
// condition. A window with no start therefore has a key and an empty filter.
TEST(DateWindowKey, NamesTheDatesAndIsEmptyWithoutThem) {
  struct Case {
    const char* from;
    const char* to;
    const char* key;
    const char* start_filter;
  };
  // Dates that cannot be read count as absent, so the second row gives the same empty key as a
  // configuration without dates.
  const Case cases[] = {
      // No window: the delta keys that runs without dates always had.
      {"", "", "", ""},
      {"2024-13-01", "yesterday", "", ""},
      {"2024-01-01", "2024-06-30", "2024-01-01..2024-06-30",
       "$filter=receivedDateTime%20ge%202024-01-01T00%3A00%3A00Z"},
      {"2024-01-01", "", "2024-01-01..",
       "$filter=receivedDateTime%20ge%202024-01-01T00%3A00%3A00Z"},
      {"", "2024-06-30", "..2024-06-30", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " / " + c.to);
    MigrationConfig config;
    config.date_from = c.from;
    config.date_to = c.to;
    EXPECT_EQ(date_window_key(config), c.key);
    EXPECT_EQ(build_start_filter(config, DateProperty::received), c.start_filter);
  }
}

TEST(DateWindow, HoldsWholeDaysAndKeepsWhatItCannotRead) {
  struct Case {
    const char* from;
    const char* to;
    const char* timestamp;
    bool inside;
  };
  // Both edges are probed: midnight of the first day is inside and the second before it is
  // outside, and 23:59:59.9 on the last day is inside while the next midnight is not. The row with
  // 2023-02-30 would be outside if it were read as a date in 2023; it is inside because no such
  // day exists.
  const Case cases[] = {
      {"2024-01-01", "2024-06-30", "2024-01-01T00:00:00Z", true},
      {"2024-01-01", "2024-06-30", "2023-12-31T23:59:59Z", false},
      {"2024-01-01", "2024-06-30", "2024-06-30T23:59:59.9Z", true},
      {"2024-01-01", "2024-06-30", "2024-07-01T00:00:00Z", false},
      {"2024-01-01", "", "2030-01-01T00:00:00Z", true},
      {"", "2024-06-30", "1999-01-01T08:00:00.5Z", true},
      {"", "", "1999-01-01T08:00:00Z", true},
      // A timestamp that cannot be read is never left out.
      {"2024-01-01", "2024-06-30", "", true},
      {"2024-01-01", "2024-06-30", "yesterday", true},
      {"2024-01-01", "2024-06-30", "2023-02-30T00:00:00Z", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " / " + c.to + " / " + c.timestamp);
    MigrationConfig config;
    config.date_from = c.from;
    config.date_to = c.to;
    // The window is built anew from the configuration for each row, so no bound carries over from
    // the row before.
    EXPECT_EQ(date_window(config).contains(c.timestamp), c.inside);
  }
}

}  // namespace
}  // namespace halvora::engine
