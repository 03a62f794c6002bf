/*
 * Recreates a site's pages one by one at another site. Both sides' listings are read before the
 * first page is written, and a failure of either ends the step. Each source page is then looked up
 * by name in the destination index; one not found there is read again by its id, reduced to its
 * writable members, posted, and published by a separate request if its source was. The id of a
 * page created goes back into the index, so the index grows as the loop runs.
 */
#include "halvora/workloads/sharepoint/pages.hpp"

#include <optional>
#include <set>
#include <string>

#include "halvora/base/json_args.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/kit/destination_index.hpp"
#include "halvora/workloads/kit/not_listed.hpp"

namespace halvora::workloads::sharepoint {

namespace {

using engine::ItemStatus;
using nlohmann::json;

constexpr std::string_view k_page = "Page";

// The members of a site page that a new page takes; the rest (ids, authors, dates, publishing
// state, addresses) are the service's own.
json page_body(const json& page) {
  // An allow list: a member missing here is dropped, so a page with id, title and canvasLayout
  // yields title and canvasLayout plus the type set below.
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

// A page with no publishingState, or with a level other than "published", counts as unpublished
// and so stays a draft.
bool is_published(const json& page) {
  const auto state = page.find("publishingState");
  return state != page.end() && base::string_member_or(*state, "level") == "published";
}

std::string page_url(const std::string& site, const std::string& page_id) {
  return site + "/pages/" + net::encode_path_segment(page_id) + "/microsoft.graph.sitePage";
}

// One page into the destination; its outcome as an entry. The id of the page created, if any.
std::optional<std::string> copy_page(const SiteRun& site, const std::string& page_id,
                                     const std::string& name) {
  const engine::Scope& scope = site.scope();
  auto page =
      scope.source().get(page_url(site.source_site_beta(), page_id) + "?$expand=canvasLayout");
  if (!page) {
    scope.log(k_page, name, ItemStatus::failed, "Could not read the page: " + page.error().text);
    return std::nullopt;
  }
  auto created = scope.dest().post(site.dest_site_beta() + "/pages", page_body(*page));
  if (!created) {
    scope.log(k_page, name, ItemStatus::failed, created.error().text);
    return std::nullopt;
  }
  const auto created_id = base::string_member_or(*created, "id");
  if (is_published(*page)) {
    // Creating and publishing are two requests, so the second can fail after the first has already
    // left a page at the destination.
    auto published = scope.dest().send(
        net::Request::post(page_url(site.dest_site_beta(), created_id) + "/publish"));
    if (!published) {
      scope.log(k_page, name, ItemStatus::failed,
                "Created as a draft, not published: " + published.error().text);
      // The id is still returned because the draft exists: the caller has to remember the page,
      // though its entry says failed.
      return created_id;
    }
  }
  scope.log(k_page, name, ItemStatus::migrated);
  return created_id;
}

}  // namespace

void migrate_sharepoint_pages(const SiteRun& site) {
  const engine::Scope& scope = site.scope();
  auto pages = graph::fetch_all_pages(scope.source(), site.source_site_beta() + "/pages");
  if (!pages) {
    return kit::log_not_listed(scope, k_page, "Pages", kit::ListedSide::source, "the site's pages",
                               pages.error());
  }
  // The destination's pages by name, case ignored as the service compares file names.
  auto existing = kit::index_listing(
      scope.dest(), site.dest_site_beta() + "/pages",
      kit::DestinationIndex(kit::MatchRule::name, {.name_case = kit::NameCase::ascii_case_ignored}),
      kit::name_member("name", ""));
  if (!existing) {
    return kit::log_not_listed(scope, k_page, "Pages", kit::ListedSide::destination,
                               "the site's pages", existing.error());
  }
  for (const auto& page : *pages) {
    if (scope.stop_requested()) return;
    const auto name = base::string_member_or(page, "name", "Unknown Page");
    scope.progress(50.0, "Migrating Page: " + name, name);
    // Released at the end of this pass, by each continue as well, so one page holds it through its
    // reads and writes.
    base::Permit permit(scope.permits());
    const auto id = base::string_member_or(page, "id");
    const kit::SourceElement source{id, name};
    if (const auto found = existing->find(source)) {
      scope.log(k_page, name, ItemStatus::skipped, engine::skip_text(found->reason));
      continue;
    }
    // Comes after the name lookup, so a page without an id whose name is already at the
    // destination is skipped, not failed.
    if (id.empty()) {
      scope.log(k_page, name, ItemStatus::failed, "The page has no id");
      continue;
    }
    if (const auto created = copy_page(site, id, name)) {
      (void)existing->remember(source, *created);
    }
  }
}

}  // namespace halvora::workloads::sharepoint
