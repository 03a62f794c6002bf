// Sizes as the workload card writes them, the storage column of a usage report, and the tokens
// that act for an application alone.
#include <gtest/gtest.h>

#include "halvora/base/base64.hpp"
#include "halvora/preview/preview_request.hpp"
#include "halvora/preview/workload_stats.hpp"

namespace halvora::preview {
namespace {

TEST(FormatBytesTest, WritesTwoDecimalsInPowersOf1024) {
  // Below 1024 the count is written whole, without decimals. TB is the largest unit, so 2 to the
  // power of 50 bytes stays at 1024.00 TB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1152, "1.12 KB"},  // 1.125: the tie goes to the even digit
      {1536, "1.50 KB"},
      {1048576, "1.00 MB"},
      {5368709120, "5.00 GB"},
      {1099511627776, "1.00 TB"},
      {1ull << 50, "1024.00 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_bytes(bytes), text) << bytes;
}

// Feeds the lines in order to one column; the first line is the header that locates the fields.
std::uint64_t storage_of(std::initializer_list<std::string_view> lines) {
  StorageColumn column;
  for (const auto line : lines) column.add_line(line);
  return column.total();
}

TEST(StorageColumnTest, SumsTheLatestReportDateOnly) {
  // The latest Report Date is 2024-06-07, whose rows give 100 + 50 = 150. The rows with 300 and
  // 900 carry older dates and drop out, although one comes before and one after the newest. Report
  // Refresh Date is the same in each row and must not be mistaken for it.
  EXPECT_EQ(storage_of(
                {"Report Refresh Date,Site Type,Storage Used (Byte),Report Date,Report Period\r",
                 "2024-06-07,OneDrive,300,2024-06-06,7\r", "2024-06-07,OneDrive,100,2024-06-07,7\r",
                 "2024-06-07,Other,50,2024-06-07,7\r", "2024-06-07,OneDrive,900,2024-06-05,7\r"}),
            150u);
  // Only +2048 and the blank-padded 7 can be read, and 2048 + 7 = 2055. The last row has no
  // storage field at all.
  EXPECT_EQ(storage_of({"A,Storage Used (Byte)", "x,+2048", "x,-5", "x,12.5", "x, 7 ", "short"}),
            2055u)
      << "without a Report Date column every row counts; unreadable values add nothing";
  EXPECT_EQ(storage_of({"Report Refresh Date,Report Date"}), 0u);
  EXPECT_EQ(storage_of({}), 0u);
}

// Builds a three-part token in which only the middle part varies. Padding is stripped because the
// parts of a JWT are written without it.
std::string jwt(const std::string& payload) {
  auto part = base::base64_encode(payload);
  while (!part.empty() && part.back() == '=') part.pop_back();
  return "eyJhbGciOiJSUzI1NiJ9." + part + ".c2ln";
}

TEST(ApplicationTokenTest, ToldByTheTokensPayload) {
  EXPECT_TRUE(is_application_token(jwt(R"({"idtyp":"app","roles":["x"]})")));
  EXPECT_TRUE(is_application_token(jwt(R"({"roles":["x"]})"))) << "no scp: no signed-in user";
  EXPECT_FALSE(is_application_token(jwt(R"({"scp":"Mail.Read","idtyp":"user"})")));
  EXPECT_FALSE(is_application_token("opaque-token")) << "unknown forms are sent as they are";
  // Three parts are there, but the middle one is not base64, so there is no payload to judge by.
  EXPECT_FALSE(is_application_token("a.!!!.c"));
}

}  // namespace
}  // namespace halvora::preview
