// SharePoint sites as Graph serves them: search, a site by id or by host and path, its drives,
// its lists with their columns and items (fields only when expanded).
#include "fake_cloud.hpp"
#include "halvora/base/ascii.hpp"
#include "odata_query.hpp"
#include "routes.hpp"
#include "site_store.hpp"
#include "user_store.hpp"

namespace halvora::fake {

namespace {

constexpr const char* k_created = "2024-02-01T08:00:00Z";

std::string host_of(const Tenant& tenant) { return tenant.id() + ".sharepoint.com"; }

}  // namespace

Site* SiteStore::find(const std::string& site_id) {
  for (auto& site : sites) {
    if (site.object.value("id", "") == site_id) return &site;
  }
  return nullptr;
}

Site& add_site(Tenant& tenant, const std::string& display_name, const std::string& name,
               const nlohmann::json& extra) {
  Site site;
  site.object = {
      {"id", host_of(tenant) + "," + new_directory_id(tenant) + "," + new_directory_id(tenant)},
      {"name", name},
      {"displayName", display_name},
      {"description", ""},
      {"webUrl", "https://" + host_of(tenant) + "/sites/" + name},
      {"createdDateTime", k_created},
      {"lastModifiedDateTime", k_created},
      {"siteCollection", {{"hostname", host_of(tenant)}}}};
  site.object.update(extra);
  auto& store = tenant.state<SiteStore>();
  store.sites.push_back(std::move(site));
  add_document_library(tenant, store.sites.back().object["id"].get<std::string>(), "Documents");
  return store.sites.back();
}

SiteList& add_list(Tenant& tenant, const std::string& site_id, const std::string& display_name,
                   const std::string& template_name) {
  auto& site = *tenant.state<SiteStore>().find(site_id);
  SiteList list;
  list.object = {
      {"id", new_directory_id(tenant)},
      {"name", display_name},
      {"displayName", display_name},
      {"description", ""},
      {"webUrl", site.object["webUrl"].get<std::string>() + "/Lists/" + display_name},
      {"createdDateTime", k_created},
      {"lastModifiedDateTime", k_created},
      {"list", {{"template", template_name}, {"hidden", false}, {"contentTypesEnabled", false}}}};
  site.lists.push_back(std::move(list));
  add_list_column(site.lists.back(), "Title", "text", {{"allowMultipleLines", false}});
  return site.lists.back();
}

SiteList& add_document_library(Tenant& tenant, const std::string& site_id,
                               const std::string& display_name) {
  auto& list = add_list(tenant, site_id, display_name, "documentLibrary");
  auto& site = *tenant.state<SiteStore>().find(site_id);
  list.object["webUrl"] = site.object["webUrl"].get<std::string>() + "/" + display_name;
  list.drive_id = "b!" + new_directory_id(tenant);
  site.drives.push_back({{"id", list.drive_id},
                         {"name", display_name},
                         {"driveType", "documentLibrary"},
                         {"webUrl", list.object["webUrl"]},
                         {"createdDateTime", k_created}});
  return list;
}

nlohmann::json& add_list_column(SiteList& list, const std::string& name, const std::string& type,
                                const nlohmann::json& facet) {
  list.columns.push_back({{"id", "col-" + std::to_string(list.columns.size() + 1)},
                          {"name", name},
                          {"displayName", name},
                          {"columnGroup", "Custom Columns"},
                          {"readOnly", false},
                          {"hidden", false},
                          {"required", false},
                          {type, facet}});
  return list.columns.back();
}

nlohmann::json& add_list_item(SiteList& list, const nlohmann::json& fields) {
  const auto id = std::to_string(list.items.size() + 1);
  nlohmann::json all_fields = {{"id", id}, {"Created", k_created}, {"Modified", k_created}};
  all_fields.update(fields);
  list.items.push_back({{"id", id},
                        {"createdDateTime", k_created},
                        {"lastModifiedDateTime", k_created},
                        {"webUrl", list.object["webUrl"].get<std::string>() + "/" + id + "_.000"},
                        {"createdBy", {{"user", {{"displayName", "Signed-in user"}}}}},
                        {"fields", std::move(all_fields)}});
  return list.items.back();
}

std::string default_drive_id(const Site& site) {
  return site.drives.empty() ? std::string() : site.drives.front()["id"].get<std::string>();
}

namespace {

Site* site_of(Call& call) {
  auto* site = call.tenant().state<SiteStore>().find(call.param(1));
  if (site == nullptr) call.reply_error(404, "itemNotFound", "Requested site could not be found");
  return site;
}

SiteList* list_of(Call& call, Site& site) {
  const auto wanted = call.param(2);
  for (auto& list : site.lists) {
    if (list.object["id"] == wanted ||
        base::equals_ignoring_case(list.object["displayName"].get<std::string>(), wanted)) {
      return &list;
    }
  }
  call.reply_error(404, "itemNotFound", "The specified list was not found");
  return nullptr;
}

bool search_matches(const nlohmann::json& site, const std::string& term) {
  if (term == "*") return true;
  const auto wanted = base::ascii_lower(term);
  for (const auto* member : {"displayName", "name", "description", "webUrl"}) {
    const auto it = site.find(member);
    if (it != site.end() && it->is_string() &&
        base::ascii_lower(it->get<std::string>()).find(wanted) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A list item as listed: its "fields" only when `$expand=fields` (with or without a $select of
// its own) asks for them.
std::optional<nlohmann::json> show_item(Call& call, const nlohmann::json& item) {
  const auto expand = call.query("$expand");
  if (!expand.empty() && !expand.starts_with("fields")) {
    call.reply_error(400, "invalidRequest", "Invalid $expand: " + expand);
    return std::nullopt;
  }
  auto shown = item;
  if (expand.empty()) shown.erase("fields");
  return select_members(shown, call.query("$select"));
}

}  // namespace

void add_site_routes(FakeCloud& cloud) {
  auto& graph = cloud.graph();
  const std::string site = R"(/v1\.0/sites/([^/:]+))";
  const std::string list = site + R"(/lists/([^/]+))";
  graph.route("GET", R"(/v1\.0/sites)", [&cloud](Call& call) {
    std::vector<nlohmann::json> found;
    for (const auto& one : call.tenant().state<SiteStore>().sites) {
      if (!call.request().has_param("search") || search_matches(one.object, call.query("search"))) {
        found.push_back(select_members(one.object, call.query("$select")));
      }
    }
    call.reply_json(200, cloud.page_of(call, found));
  });
  // A site by host name and server-relative path: /sites/{host}:/sites/{name}
  graph.route("GET", site + R"(:/(.+?):?)", [](Call& call) {
    const auto url = "https://" + call.param(1) + "/" + call.param(2);
    for (const auto& one : call.tenant().state<SiteStore>().sites) {
      if (base::equals_ignoring_case(one.object.value("webUrl", ""), url)) {
        return call.reply_json(200, one.object);
      }
    }
    call.reply_error(404, "itemNotFound", "Requested site could not be found");
  });
  graph.route("GET", site, [](Call& call) {
    if (auto* found = site_of(call)) call.reply_json(200, found->object);
  });
  graph.route("GET", site + "/drives", [&cloud](Call& call) {
    if (auto* found = site_of(call)) call.reply_json(200, cloud.page_of(call, found->drives));
  });
  graph.route("GET", site + "/lists", [&cloud](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    std::vector<nlohmann::json> lists;
    for (const auto& one : found->lists)
      lists.push_back(select_members(one.object, call.query("$select")));
    call.reply_json(200, cloud.page_of(call, lists));
  });
  graph.route("GET", list, [](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    if (auto* one = list_of(call, *found)) {
      auto shown = one->object;
      if (call.query("$expand") == "columns") shown["columns"] = one->columns;
      call.reply_json(200, shown);
    }
  });
  graph.route("GET", list + "/columns", [&cloud](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    if (auto* one = list_of(call, *found)) call.reply_json(200, cloud.page_of(call, one->columns));
  });
  graph.route("GET", list + "/drive", [](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    auto* one = list_of(call, *found);
    if (one == nullptr) return;
    for (const auto& drive : found->drives) {
      if (drive["id"] == one->drive_id) return call.reply_json(200, drive);
    }
    call.reply_error(404, "itemNotFound", "The list has no drive");
  });
  graph.route("GET", list + "/items", [&cloud](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    auto* one = list_of(call, *found);
    if (one == nullptr) return;
    std::vector<nlohmann::json> items;
    for (const auto& item : one->items) {
      auto shown = show_item(call, item);
      if (!shown) return;
      items.push_back(std::move(*shown));
    }
    call.reply_json(200, cloud.page_of(call, items, 200));
  });
  graph.route("GET", list + R"(/items/([^/]+)(/fields)?)", [](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    auto* one = list_of(call, *found);
    if (one == nullptr) return;
    for (const auto& item : one->items) {
      if (item["id"] != call.param(3)) continue;
      if (!call.param(4).empty()) return call.reply_json(200, item["fields"]);
      auto shown = show_item(call, item);
      if (shown) call.reply_json(200, *shown);
      return;
    }
    call.reply_error(404, "itemNotFound", "The specified list item was not found");
  });
}

}  // namespace halvora::fake
