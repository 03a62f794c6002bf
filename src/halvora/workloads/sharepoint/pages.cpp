#include "halvora/workloads/sharepoint/pages.hpp"

#include <set>
#include <string>

#include "halvora/base/ascii.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/net/url.hpp"

namespace halvora::workloads::sharepoint {

namespace {

using engine::ItemStatus;
using nlohmann::json;

constexpr std::string_view k_page = "Page";

// The members of a site page that a new page takes; the rest (ids, authors, dates, publishing
// state, addresses) are the service's own.
json page_body(const json& page) {
  static const std::set<std::string, std::less<>> k_writable = {
      "name",          "title",        "description",          "pageLayout",
      "promotionKind", "showComments", "showRecommendedPages", "thumbnailWebUrl",
      "titleArea",     "canvasLayout"};
  json body = {{"@odata.type", "#microsoft.graph.sitePage"}};
  for (const auto& [key, value] : page.items()) {
    if (k_writable.contains(key)) body[key] = value;
  }
  return body;
}

bool is_published(const json& page) {
  const auto state = page.find("publishingState");
  return state != page.end() && base::string_member_or(*state, "level") == "published";
}

std::string page_url(const std::string& site, const std::string& page_id) {
  return site + "/pages/" + net::encode_path_segment(page_id) + "/microsoft.graph.sitePage";
}

// One page into the destination; its outcome as an entry.
void copy_page(const SiteRun& site, const std::string& page_id, const std::string& name) {
  const engine::Scope& scope = site.scope();
  auto page =
      scope.source().get(page_url(site.source_site_beta(), page_id) + "?$expand=canvasLayout");
  if (!page) {
    return scope.log(k_page, name, ItemStatus::failed,
                     "Could not read the page: " + page.error().text);
  }
  auto created = scope.dest().post(site.dest_site_beta() + "/pages", page_body(*page));
  if (!created) return scope.log(k_page, name, ItemStatus::failed, created.error().text);
  if (is_published(*page)) {
    const auto created_id = base::string_member_or(*created, "id");
    auto published = scope.dest().send(
        net::Request::post(page_url(site.dest_site_beta(), created_id) + "/publish"));
    if (!published) {
      return scope.log(k_page, name, ItemStatus::failed,
                       "Created as a draft, not published: " + published.error().text);
    }
  }
  scope.log(k_page, name, ItemStatus::migrated);
}

}  // namespace

void migrate_sharepoint_pages(const SiteRun& site) {
  const engine::Scope& scope = site.scope();
  auto pages = graph::fetch_all_pages(scope.source(), site.source_site_beta() + "/pages");
  if (!pages) {
    return scope.log(k_page, "Pages", ItemStatus::failed,
                     "Could not read the site's pages: " + pages.error().text);
  }
  auto existing = graph::fetch_all_pages(scope.dest(), site.dest_site_beta() + "/pages");
  if (!existing) {
    return scope.log(k_page, "Pages", ItemStatus::failed,
                     "Could not read the destination's pages: " + existing.error().text);
  }
  std::set<std::string, std::less<>> names;  // lower-case, as the service compares file names
  for (const auto& page : *existing)
    names.insert(base::ascii_lower(base::string_member_or(page, "name")));
  for (const auto& page : *pages) {
    if (scope.stop_requested()) return;
    const auto name = base::string_member_or(page, "name", "Unknown Page");
    scope.progress(50.0, "Migrating Page: " + name, name);
    base::Permit permit(scope.permits());
    if (names.contains(base::ascii_lower(name))) {
      scope.log(k_page, name, ItemStatus::skipped,
                "A page of this name is already at the destination");
      continue;
    }
    const auto id = base::string_member_or(page, "id");
    if (id.empty()) {
      scope.log(k_page, name, ItemStatus::failed, "The page has no id");
      continue;
    }
    copy_page(site, id, name);
    names.insert(base::ascii_lower(name));
  }
}

}  // namespace halvora::workloads::sharepoint
