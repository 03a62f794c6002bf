/*
 * Checks how a header value becomes a wait: whole seconds, with or without a plus sign, count up
 * to 300, and text in another form or no header gives 3.
 */
#include <gtest/gtest.h>

#include "halvora/graph/send_with_retry.hpp"

namespace halvora::graph {
namespace {

TEST(RetryAfterWait, WholeSecondsOnlyCappedAtFiveMinutes) {
  struct Case {
    std::optional<std::string_view> header;
    long seconds;
  };
  // 2^64 - 1 still parses and is capped; 2^64 overflows and gives 3.
  const Case cases[] = {
      {"2", 2},
      {"+7", 7},
      {"0", 0},
      {"300", 300},
      {"301", 300},
      {"86400", 300},
      {"18446744073709551615", 300},
      {"18446744073709551616", 3},
      {"1.5", 3},
      {"-1", 3},
      {"+", 3},
      {"-", 3},
      {"", 3},
      {" 2", 3},
      {"2 ", 3},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 3},
      {"\xC2\xB2", 3},
      {std::nullopt, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header ? std::string(*c.header) : "absent");
    EXPECT_EQ(retry_after_wait(c.header).count(), c.seconds);
  }
}

}  // namespace
}  // namespace halvora::graph
