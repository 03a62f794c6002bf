// Usage reports as Graph serves them: the storage reports answer 302 to a CSV on the download
// host, which is fetched without Authorization.
#include <chrono>
#include <cstdio>
#include <regex>

#include "fake_cloud.hpp"
#include "routes.hpp"
#include "usage_reports.hpp"

namespace halvora::fake {

// Fills one report with a row per day, newest first, counting back from latest_date and replacing
// rows from an earlier call. Going through sys_days lets the calendar handle month ends:
// "2024-03-01" with 3 days gives 2024-03-01, 2024-02-29 and 2024-02-28.
void set_daily_storage(Tenant& tenant, const std::string& report, const std::string& latest_date,
                       std::uint64_t latest_bytes, std::uint64_t daily_growth, int days) {
  int year = 0;
  unsigned month = 0;
  unsigned day_of_month = 0;
  std::sscanf(latest_date.c_str(), "%d-%u-%u", &year, &month, &day_of_month);
  const std::chrono::sys_days latest{std::chrono::year_month_day{
      std::chrono::year(year), std::chrono::month(month), std::chrono::day(day_of_month)}};
  const bool drive = report != k_mailbox_storage_report;
  auto& rows = tenant.state<UsageReports>().storage[report];
  rows.clear();
  for (int day = 0; day < days; ++day) {
    const std::chrono::year_month_day date{latest - std::chrono::days(day)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    // The subtraction is capped at latest_bytes because the type is unsigned and would wrap below
    // zero. With 250 bytes and a growth of 100, the days read 250, 150, 50, 0 and then stay at 0.
    rows.push_back(
        {text,
         latest_bytes - std::min(latest_bytes, daily_growth * static_cast<std::uint64_t>(day)),
         drive ? "OneDrive" : ""});
  }
}

namespace {

// The refresh date comes from the first row, so this relies on the newest-first order
// set_daily_storage produces. Without rows just the header line comes out. period_days goes into
// the last column and does not select rows.
std::string storage_csv(const std::string& report, const std::vector<StorageRow>& rows,
                        int period_days) {
  const bool drive = report != k_mailbox_storage_report;
  std::string csv =
      drive ? "Report Refresh Date,Site Type,Storage Used (Byte),Report Date,Report Period\r\n"
            : "Report Refresh Date,Storage Used (Byte),Report Date,Report Period\r\n";
  const auto refreshed = rows.empty() ? std::string() : rows.front().report_date;
  for (const auto& row : rows) {
    csv += refreshed + ",";
    if (drive) csv += row.site_type + ",";
    csv += std::to_string(row.bytes) + "," + row.report_date + "," + std::to_string(period_days) +
           "\r\n";
  }
  return csv;
}

}  // namespace

void add_report_routes(FakeCloud& cloud) {
  // Group 1 captures the report name and group 2 the text between the parentheses, which the
  // handler reads as param(1) and param(2).
  const auto reports = std::string(R"(/v1\.0/reports/()") + k_mailbox_storage_report + "|" +
                       k_onedrive_storage_report + "|" + k_sharepoint_storage_report +
                       R"()\(([^)]*)\))";
  cloud.graph().route("GET", reports, [&cloud](Call& call) {
    // Static, so the expression is compiled once. For period='D30' the group holds "30", which
    // std::stoi can convert without failing because just four digit strings get through.
    static const std::regex period(R"(^period='D(7|30|90|180)'$)");
    std::smatch match;
    const auto argument = call.param(2);
    if (!std::regex_match(argument, match, period)) {
      return call.reply_error(400, "BadRequest",
                              "Invalid period. Supported values are D7, D30, D90 and D180.");
    }
    const auto& rows = call.tenant().state<UsageReports>().storage[call.param(1)];
    const auto csv = storage_csv(call.param(1), rows, std::stoi(match[1].str()));
    call.response().status = 302;
    // The CSV is built at request time and handed over as a blob, so the redirect target serves
    // the rows as they stood when the report was asked for.
    call.response().set_header("Location", cloud.download_url(Blob::bytes(csv)));
    call.response().set_content("", "text/plain");
  });
}

}  // namespace halvora::fake
