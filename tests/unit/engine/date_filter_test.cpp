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
    SCOPED_TRACE(std::string(c.from) + " / " + c.to);
    MigrationConfig config;
    config.date_from = c.from;
    config.date_to = c.to;
    EXPECT_EQ(build_date_filter(config, c.property), c.expected);
  }
}

}  // namespace
}  // namespace halvora::engine
