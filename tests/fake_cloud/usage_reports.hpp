#pragma once

// The storage usage reports of a tenant (mailboxes, OneDrive, SharePoint sites). Graph answers a
// report with 302 to a pre-authenticated CSV on the download host; the CSV holds one row per day
// of the period (and per site type for the drive reports), newest first.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tenant.hpp"

namespace halvora::fake {

inline constexpr const char* k_mailbox_storage_report = "getMailboxUsageStorage";
inline constexpr const char* k_onedrive_storage_report = "getOneDriveUsageStorage";
inline constexpr const char* k_sharepoint_storage_report = "getSharePointSiteUsageStorage";

struct StorageRow {
  std::string report_date;  // "2024-06-07"
  std::uint64_t bytes = 0;
  std::string site_type;  // drive reports only: "OneDrive", "Non-OneDrive", ...
};

struct UsageReports {
  std::map<std::string, std::vector<StorageRow>> storage;  // by report name, newest first
};

// The rows of `report`: one a day for `days` days ending on `latest_date` ("2024-06-07"), the
// latest holding `latest_bytes` and each earlier day `daily_growth` bytes fewer.
void set_daily_storage(Tenant& tenant, const std::string& report, const std::string& latest_date,
                       std::uint64_t latest_bytes, std::uint64_t daily_growth = 0, int days = 7);

}  // namespace halvora::fake
