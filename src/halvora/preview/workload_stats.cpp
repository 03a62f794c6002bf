/*
 * Answers two display texts for a workload: how many objects the source has and how much storage
 * they take. The count adds up tenant listings; the size comes from the drive quota for a personal
 * account, or from a usage report whose CSV is streamed line by line into a StorageColumn. The two
 * are worked out independently, so a failed request shows up as text in its own field and leaves
 * the other intact. Only unreadable arguments fail the command.
 */
#include "halvora/preview/workload_stats.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

#include "halvora/base/unicode_text.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/preview/directory_listings.hpp"
#include "halvora/preview/preview_records.hpp"

namespace halvora::preview {

namespace {

// Empty fields are kept so that positions match the header: "a,,b" gives three fields and an empty
// line gives one. The views point into `line` and live no longer than its text.
std::vector<std::string_view> split_commas(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const auto comma = line.find(',', start);
    // Without a further comma the length is at least what remains of the line, so substr takes
    // everything to the end.
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// An unsigned decimal with an optional "+"; 0 for anything else.
std::uint64_t storage_value(std::string_view field) {
  auto digits = base::trim_unicode_space(field);
  // from_chars accepts neither leading spaces nor a "+", so both are removed first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end test rejects partly read fields: "12.5" stops at the point and gives 0, as does a
  // number too large for 64 bits.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return 0;
  return value;
}

const char* noun_of(std::string_view workload) {
  if (workload == "mailboxes") return "Mailboxes";
  if (workload == "onedrive") return "Accounts";
  if (workload == "sharepoint") return "Sites";
  if (workload == "teams") return "Teams";
  if (workload == "users_groups") return "Objects";
  return "Items";
}

// The entries of the listings the mapping screen uses for the workload.
Result<std::uint64_t> count_objects(const Services& services, std::string_view workload,
                                    const std::string& token, bool is_personal) {
  // A personal source is one account, so it counts as 1 without a request.
  if (is_personal) return 1;
  // Users stand for mailboxes, for drives and for keys not named below.
  std::vector<Listing> listings = {Listing::users};
  if (workload == "sharepoint") listings = {Listing::sites};
  if (workload == "teams") listings = {Listing::teams};
  if (workload == "users_groups") {
    listings = {Listing::users, Listing::m365_groups, Listing::security_groups, Listing::guests};
  }
  std::uint64_t count = 0;
  for (const auto listing : listings) {
    auto entries = list_tenant(services, listing, token, false);
    // One failing listing fails the whole count, so a partial sum is not shown as the total.
    if (!entries) return fail(std::move(entries.error()));
    count += entries->size();
  }
  return count;
}

std::string personal_size(const Services& services, std::string_view workload,
                          const std::string& token) {
  const std::string unknown = "Unknown (Personal)";
  if (workload != "onedrive" && workload != "sharepoint") return unknown;
  auto drive = get_json(services, services.settings.graph_url + "/v1.0/me/drive", token);
  // The test for "quota" comes before the [] below, which would add a null member to a non-const
  // object. A quota that is null or not an object then counts as 0 and ends as unknown.
  if (!drive || !drive->is_object() || !drive->contains("quota")) return unknown;
  const auto used = count_or_zero((*drive)["quota"], "used");
  return used > 0 ? format_bytes(used) : unknown;
}

std::string business_size(const Services& services, std::string_view workload,
                          const std::string& token) {
  const char* report = workload == "mailboxes"    ? "getMailboxUsageStorage"
                       : workload == "onedrive"   ? "getOneDriveUsageStorage"
                       : workload == "sharepoint" ? "getSharePointSiteUsageStorage"
                                                  : nullptr;
  // Keys without a storage report end here, before any request.
  if (report == nullptr) return "Unknown";
  const std::string requires_reports = "Requires Reports API";
  // The report answers with a redirect to its CSV on another host, which the client follows
  // without the Authorization header.
  auto answer = get(
      services, services.settings.graph_url + "/v1.0/reports/" + report + "(period='D7')", token);
  if (!answer || !net::is_success(answer->status())) return requires_reports;
  StorageColumn column;
  // Holds the unfinished line between reads, as a read can end anywhere: "10,2" followed by "0\n"
  // gives the single line "10,20".
  std::string pending;
  std::array<char, 16384> buffer{};
  while (true) {
    auto read = answer->read(buffer);
    if (!read) return requires_reports;
    if (*read == 0) break;
    pending.append(buffer.data(), *read);
    for (auto newline = pending.find('\n'); newline != std::string::npos;
         newline = pending.find('\n')) {
      // The view points into `pending` and is invalid after the erase, so add_line has to copy
      // whatever it keeps.
      column.add_line(std::string_view(pending).substr(0, newline));
      pending.erase(0, newline + 1);
    }
  }
  // The last line may come without a newline and would otherwise be missing from the total.
  if (!pending.empty()) column.add_line(pending);
  return column.total() > 0 ? format_bytes(column.total()) : "Unknown";
}

}  // namespace

std::string format_bytes(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  constexpr std::array<const char*, 4> k_units = {"KB", "MB", "GB", "TB"};
  std::size_t unit = 0;
  double scale = 1024.0;
  // Goes up a unit while the value fills the next one and stops at TB: 1536 gives "1.50 KB",
  // 1048576 gives "1.00 MB", and 2^50 gives "1024.00 TB". Rounding comes afterwards, so 1048575
  // reads "1024.00 KB".
  while (unit + 1 < k_units.size() && static_cast<double>(bytes) >= scale * 1024.0) {
    scale *= 1024.0;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %s", static_cast<double>(bytes) / scale, k_units[unit]);
  return text;
}

// Takes the lines in file order, the first as the header that fixes the column positions. With a
// date column only the newest date counts: rows of 10 on 2024-05-01, then 7 and 5 on 2024-05-02,
// total 12. Without one, the storage values of all rows are added.
void StorageColumn::add_line(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto fields = split_commas(line);
  if (!m_header_read) {
    m_header_read = true;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Matches part of the name, so text around it in the header does no harm; the first matching
      // column is kept.
      if (!m_storage_field && fields[i].find("Storage Used (Byte)") != std::string_view::npos) {
        m_storage_field = i;
      }
      if (!m_date_field && fields[i] == "Report Date") m_date_field = i;
    }
    return;
  }
  // Without a storage column the total stays as it was, and rows too short to reach the column are
  // skipped.
  if (!m_storage_field || fields.size() <= *m_storage_field) return;
  if (m_date_field) {
    if (fields.size() <= *m_date_field) return;
    const auto date = std::string(base::trim_unicode_space(fields[*m_date_field]));
    // Dates are compared as text, which follows time for the year-month-day form. The order of
    // rows does not matter: older ones are skipped and a newer one restarts the sum.
    if (date < m_latest_date) return;
    if (date > m_latest_date) {
      m_latest_date = date;
      m_total = 0;
    }
  }
  m_total += storage_value(fields[*m_storage_field]);
}

Result<nlohmann::ordered_json> fetch_workload_stats(const base::CommandArgs& args,
                                                    const Services& services) {
  auto workload = args.text("workload");
  if (!workload) return fail(std::move(workload.error()));
  auto token = args.text("token");
  if (!token) return fail(std::move(token.error()));
  auto is_personal = args.boolean("isPersonal");
  if (!is_personal) return fail(std::move(is_personal.error()));
  const auto count = count_objects(services, *workload, *token, *is_personal);
  // A failed count puts its error text where the number would be, for example "12 Sites" on
  // success and the service's error otherwise.
  auto items = count ? std::to_string(*count) + " " + noun_of(*workload) : count.error().text;
  auto size = *is_personal ? personal_size(services, *workload, *token)
                           : business_size(services, *workload, *token);
  return nlohmann::ordered_json{{"items", std::move(items)}, {"size", std::move(size)}};
}

}  // namespace halvora::preview
