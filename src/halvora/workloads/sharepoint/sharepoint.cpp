/*
 * Runs the SharePoint steps for one pair of sites in a fixed order, libraries first, and holds the
 * library step itself. That step indexes the destination's drives by name, finds or creates a
 * drive for each source library it takes, and hands the two drive roots to the drive copy. One
 * SiteRun, built at the start, gives the steps their addresses, scope and selected options.
 * Between steps a stop request ends the run early, with the same result as a full one.
 */
#include "halvora/workloads/sharepoint/sharepoint.hpp"

#include <optional>
#include <string>

#include "halvora/base/json_args.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/drive/drive_copy.hpp"
#include "halvora/workloads/kit/destination_index.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/sharepoint/lists.hpp"
#include "halvora/workloads/sharepoint/pages.hpp"
#include "halvora/workloads/sharepoint/permissions.hpp"
#include "halvora/workloads/sharepoint/site_run.hpp"

namespace halvora::workloads::sharepoint {

namespace {

using engine::ItemStatus;

constexpr std::string_view k_library = "Library";

class LibraryCopy {
 public:
  explicit LibraryCopy(const SiteRun& site) : m_site(site), m_scope(site.scope()) {}

  void run() {
    auto libraries = graph::fetch_all_pages(m_scope.source(), m_site.source_site() + "/drives");
    if (!libraries) {
      return kit::log_not_listed(m_scope, k_library, "Libraries", kit::ListedSide::source,
                                 "the site's libraries", libraries.error());
    }
    // Both listings must succeed before any library is touched: without the destination's names,
    // an existing library would look missing and be posted again.
    auto existing = kit::index_listing(m_scope.dest(), m_site.dest_site() + "/drives",
                                       std::move(m_dest_drives), kit::name_member("name", ""));
    if (!existing) {
      return kit::log_not_listed(m_scope, k_library, "Libraries", kit::ListedSide::destination,
                                 "the site's libraries", existing.error());
    }
    // The index was moved into the listing call and comes back filled; m_dest_drives must not be
    // searched between the two moves.
    m_dest_drives = std::move(*existing);
    for (const auto& library : *libraries) {
      if (m_scope.stop_requested()) return;
      const auto id = base::string_member_or(library, "id");
      const auto name = base::string_member_or(library, "name", "Unknown Drive");
      // System drives are the service's own; the pages step copies the site's pages.
      if (id.empty() || library.contains("system") || name == "Site Pages") continue;
      m_scope.progress(20.0, "Processing Library: " + name, name);
      const auto dest_id = destination_of(name);
      if (!dest_id) continue;
      drive::migrate_drive_items(
          m_scope, {m_site.source_site() + "/drives/" + net::encode_path_segment(id), "root",
                    m_scope.graph() + "/drives/" + net::encode_path_segment(*dest_id), "root",
                    drive::drive_content(m_scope.config())});
    }
  }

 private:
  // The drive id of the destination library of this name, created as a document library when
  // the destination has none.
  std::optional<std::string> destination_of(const std::string& name) {
    // No source id is given because the match is by name; with case ignored, "Reports" finds a
    // destination library "reports".
    if (auto found = m_dest_drives.find({"", name})) return std::move(found->id);
    const nlohmann::json body = {{"displayName", name},
                                 {"list", {{"template", "documentLibrary"}}}};
    auto list = m_scope.dest().post(m_site.dest_site() + "/lists", body);
    if (!list) return fail(name, list.error().text);
    const auto list_id = base::string_member_or(*list, "id");
    if (list_id.empty()) return fail(name, "The created library has no id");
    // The post returns a list, while the copy needs a drive: its id takes a second request through
    // the new list.
    auto drive = m_scope.dest().get(m_site.dest_site() + "/lists/" +
                                    net::encode_path_segment(list_id) + "/drive");
    if (!drive) return fail(name, drive.error().text);
    const auto drive_id = base::string_member_or(*drive, "id");
    if (drive_id.empty()) return fail(name, "The created library has no drive");
    (void)m_dest_drives.remember({"", name}, drive_id);
    return drive_id;
  }

  // Returns nullopt after logging, so a caller can report and leave in one statement, and run()
  // needs no entry of its own.
  std::optional<std::string> fail(const std::string& name, const std::string& error) {
    m_scope.log(k_library, name, ItemStatus::failed, error);
    return std::nullopt;
  }

  // References, not copies: the SiteRun and its scope must outlive this object, as they do for the
  // temporary in migrate_sharepoint.
  const SiteRun& m_site;
  const engine::Scope& m_scope;
  // The destination's libraries by name, case ignored as the service compares them.
  kit::DestinationIndex m_dest_drives{kit::MatchRule::name,
                                      {.name_case = kit::NameCase::ascii_case_ignored}};
};

}  // namespace

Status migrate_sharepoint(engine::Scope& scope) {
  const SiteRun site(scope);
  scope.progress(10.0, "Starting SharePoint Migration", "Connecting to Graph API...");
  // The setting does not stop the run; it adds one warning and the steps follow as usual.
  if (scope.config().version_history == "All Versions") {
    scope.log("Configuration", "Version History", ItemStatus::warning,
              "Standard API only migrates latest versions. Full version history requires "
              "specialized SP API.");
  }
  // Each step begins, and each of its items, only while the application is not closing.
  LibraryCopy(site).run();
  if (scope.stop_requested()) return {};
  if (site.selected("Generic Lists & Items")) migrate_sharepoint_lists(site);
  if (scope.stop_requested()) return {};
  // Pages have no option to select here, unlike the lists before them and the permissions after
  // them.
  migrate_sharepoint_pages(site);
  if (scope.stop_requested()) return {};
  if (site.selected("Item Level Permissions")) migrate_sharepoint_permissions(site);
  return {};
}

}  // namespace halvora::workloads::sharepoint
