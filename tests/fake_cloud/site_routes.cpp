// SharePoint sites as Graph serves them: search, a site by id or by host and path, its drives,
// its lists with their columns and items (fields only when expanded), its pages (v1.0 and beta)
// and its permissions.
#include "fake_cloud.hpp"
#include "halvora/base/ascii.hpp"
#include "odata_query.hpp"
#include "routes.hpp"
#include "site_store.hpp"
#include "user_store.hpp"

namespace halvora::fake {

namespace {

// One fixed timestamp for whatever this code creates, including lists and items made by requests,
// so replies do not depend on when they run.
constexpr const char* k_created = "2024-02-01T08:00:00Z";

std::string host_of(const Tenant& tenant) { return tenant.id() + ".sharepoint.com"; }

}  // namespace

// Compares ids exactly and gives null when none matches. The pointer goes into the sites vector,
// so adding a site may invalidate it.
Site* SiteStore::find(const std::string& site_id) {
  for (auto& site : sites) {
    if (site.object.value("id", "") == site_id) return &site;
  }
  return nullptr;
}

Site& add_site(Tenant& tenant, const std::string& display_name, const std::string& name,
               const nlohmann::json& extra) {
  Site site;
  // The id has three parts joined by commas: the host name and two generated ids. For tenant "t1"
  // it starts with "t1.sharepoint.com,".
  site.object = {
      {"id", host_of(tenant) + "," + new_directory_id(tenant) + "," + new_directory_id(tenant)},
      {"name", name},
      {"displayName", display_name},
      {"description", ""},
      {"webUrl", "https://" + host_of(tenant) + "/sites/" + name},
      {"createdDateTime", k_created},
      {"lastModifiedDateTime", k_created},
      {"siteCollection", {{"hostname", host_of(tenant)}}}};
  // Merged before the site is stored, so an id or webUrl given in `extra` is the one the document
  // library below is built on. The merge is by top-level member: a nested object in `extra`
  // replaces the default one whole.
  site.object.update(extra);
  auto& store = tenant.state<SiteStore>();
  store.sites.push_back(std::move(site));
  // The site must be in the store by now, because add_document_library looks it up by id. Being
  // the first library added, "Documents" also supplies the site's default drive.
  add_document_library(tenant, store.sites.back().object["id"].get<std::string>(), "Documents");
  return store.sites.back();
}

SiteList& add_list(Tenant& tenant, const std::string& site_id, const std::string& display_name,
                   const std::string& template_name) {
  // site_id must name a site already in the store, as the result of find is dereferenced directly.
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
  // From here on the list is reached through a reference into site.lists, which is also what the
  // caller gets. Adding another list to the same site may move the elements and leave that
  // reference dangling.
  site.lists.push_back(std::move(list));
  auto& added = site.lists.back();
  // The order fixes the ids: Title becomes "col-1", and Created, Modified, Author and Editor
  // become "col-2" to "col-5". add_list_column creates columns as writable, so the read-only flag
  // is set afterwards through the reference it returns.
  add_list_column(added, "Title", "text", {{"allowMultipleLines", false}});
  // The service's own columns, which no request may write.
  for (const auto* name : {"Created", "Modified"})
    add_list_column(added, name, "dateTime")["readOnly"] = true;
  for (const auto* name : {"Author", "Editor"})
    add_list_column(added, name, "personOrGroup")["readOnly"] = true;
  return added;
}

SiteList& add_document_library(Tenant& tenant, const std::string& site_id,
                               const std::string& display_name) {
  // Builds on a plain list, then moves its address: ".../sites/a/Lists/Documents" becomes
  // ".../sites/a/Documents". The reference stays valid below because nothing more is added to
  // site.lists.
  auto& list = add_list(tenant, site_id, display_name, "documentLibrary");
  auto& site = *tenant.state<SiteStore>().find(site_id);
  list.object["webUrl"] = site.object["webUrl"].get<std::string>() + "/" + display_name;
  // The same id is kept on the list and on the drive object. It is the one link between them, used
  // when a request asks for the drive of a list.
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
  // The id is the column count plus one, which stays unique as long as columns are appended and
  // not removed. The facet is stored under the name of the type, for example "text":
  // {"allowMultipleLines": false}.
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
  // Items are numbered from 1 by their position, so the first has id "1" and the etag "1,1" with
  // the quotes as part of the value. Removing items would make ids repeat.
  const auto id = std::to_string(list.items.size() + 1);
  nlohmann::json all_fields = {{"@odata.etag", "\"" + id + ",1\""},
                               {"id", id},
                               {"Created", k_created},
                               {"Modified", k_created},
                               {"AuthorLookupId", "7"},
                               {"EditorLookupId", "7"}};
  // The caller's fields go over the defaults, so a test can set Created or AuthorLookupId itself.
  // Requests cannot do so for the read-only columns, because create_item refuses those before
  // calling this.
  all_fields.update(fields);
  list.items.push_back({{"id", id},
                        {"createdDateTime", k_created},
                        {"lastModifiedDateTime", k_created},
                        {"webUrl", list.object["webUrl"].get<std::string>() + "/" + id + "_.000"},
                        {"createdBy", {{"user", {{"displayName", "Signed-in user"}}}}},
                        {"fields", std::move(all_fields)}});
  return list.items.back();
}

nlohmann::json& add_site_page(Tenant& tenant, const std::string& site_id, const std::string& name,
                              const nlohmann::json& extra) {
  auto& site = *tenant.state<SiteStore>().find(site_id);
  // The title defaults to the name up to its last dot: "Home.aspx" gives "Home". A name without a
  // dot is used whole, since rfind then returns npos.
  nlohmann::json page = {{"@odata.type", "#microsoft.graph.sitePage"},
                         {"id", new_directory_id(tenant)},
                         {"name", name},
                         {"title", name.substr(0, name.rfind('.'))},
                         {"pageLayout", "article"},
                         {"webUrl", "SitePages/" + name},
                         {"eTag", "\"{" + new_directory_id(tenant) + "},1\""},
                         {"createdDateTime", k_created},
                         {"lastModifiedDateTime", k_created},
                         {"createdBy", {{"user", {{"displayName", "Signed-in user"}}}}},
                         {"lastModifiedBy", {{"user", {{"displayName", "Signed-in user"}}}}},
                         {"publishingState", {{"level", "published"}, {"versionId", "1.0"}}},
                         {"showComments", true},
                         {"showRecommendedPages", false},
                         {"canvasLayout", {{"horizontalSections", nlohmann::json::array()}}}};
  // Top-level members of `extra` replace the defaults, so a given canvasLayout takes the place of
  // the empty one rather than being merged with it.
  page.update(extra);
  site.pages.push_back(std::move(page));
  return site.pages.back();
}

nlohmann::json& add_site_permission(Tenant& tenant, const std::string& site_id,
                                    const std::string& application_name,
                                    const std::vector<std::string>& roles) {
  auto& site = *tenant.state<SiteStore>().find(site_id);
  // Built once and used for both identity members below, so they name the same application with
  // the same generated id.
  const nlohmann::json identity = {
      {"application", {{"id", new_directory_id(tenant)}, {"displayName", application_name}}}};
  site.permissions.push_back({{"id", new_directory_id(tenant)},
                              {"roles", roles},
                              {"grantedToIdentities", {identity}},
                              {"grantedToIdentitiesV2", {identity}}});
  return site.permissions.back();
}

// Relies on drives keeping the order in which libraries were added. A site without drives gives an
// empty string.
std::string default_drive_id(const Site& site) {
  return site.drives.empty() ? std::string() : site.drives.front()["id"].get<std::string>();
}

namespace {

// Reads the site id from the first capture of the path, so each route using it must capture the
// site first. It sends the 404 itself; on null the handler must return without replying again.
Site* site_of(Call& call) {
  auto* site = call.tenant().state<SiteStore>().find(call.param(1));
  if (site == nullptr) call.reply_error(404, "itemNotFound", "Requested site could not be found");
  return site;
}

// Expects the list in the second capture, either as its exact id or as its display name in any
// ASCII case. The first match in creation order wins. As with site_of, null means the 404 has been
// sent.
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

// Looks for the term anywhere in four members, ignoring ASCII case, so "TEAM" finds a site whose
// webUrl ends in "/sites/team-a". Members that are absent or not strings are passed over. An empty
// term is contained in any string and so matches too.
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
  // Works on a copy so that dropping "fields" does not touch the stored item. $select is applied
  // last, to what the expansion left.
  auto shown = item;
  if (expand.empty()) shown.erase("fields");
  return select_members(shown, call.query("$select"));
}

// POST /sites/{id}/lists: {"displayName", "list": {"template"}, "columns"}; 201 with the new list.
// A display name the site already uses is the service's 409; a template this store does not
// keep (only generic lists and document libraries) and a list without a name are 400.
void create_list(Call& call, Site& site) {
  const auto body = call.json_body();
  // A body that is not an object, a missing displayName and one of another type all end as an
  // empty name, so one check answers them all.
  const auto name =
      body.is_object() && body.contains("displayName") && body["displayName"].is_string()
          ? body["displayName"].get<std::string>()
          : std::string();
  if (name.empty()) {
    return call.reply_error(400, "invalidRequest", "The list needs a displayName.");
  }
  // Reading through a JSON pointer needs an object, which the non-empty name has already proved.
  // Without list.template the list is generic.
  const auto template_name = body.value("/list/template"_json_pointer, std::string("genericList"));
  if (template_name != "genericList" && template_name != "documentLibrary") {
    return call.reply_error(400, "invalidRequest", "Unsupported list template.");
  }
  // Libraries count as lists here, so "documents" is refused on a site that has its default
  // "Documents" library.
  for (const auto& one : site.lists) {
    if (base::equals_ignoring_case(one.object.value("displayName", ""), name)) {
      return call.reply_error(409, "nameAlreadyExists", "The specified name is already in use.");
    }
  }
  // The helpers find the site again by id. They add to its lists and drives but not to the sites
  // themselves, so `site` remains valid.
  const auto site_id = site.object["id"].get<std::string>();
  auto& created = template_name == "documentLibrary"
                      ? add_document_library(call.tenant(), site_id, name)
                      : add_list(call.tenant(), site_id, name);
  // Columns sent with the list come after the five that add_list creates. The reply holds the list
  // object alone, without its columns.
  if (body.contains("columns") && body["columns"].is_array()) {
    for (const auto& column : body["columns"]) created.columns.push_back(column);
  }
  call.reply_json(201, created.object);
}

// POST /sites/{id}/lists/{list}/columns: a columnDefinition; 201 with it and its new id. A name
// the list already has is refused.
void create_column(Call& call, SiteList& list) {
  auto column = call.json_body();
  const auto name = column.is_object() ? column.value("name", std::string()) : std::string();
  if (name.empty()) return call.reply_error(400, "invalidRequest", "The column needs a name.");
  if (column.contains("id")) {
    return call.reply_error(400, "invalidRequest", "The property 'id' is read-only.");
  }
  for (const auto& one : list.columns) {
    if (base::equals_ignoring_case(one.value("name", ""), name)) {
      return call.reply_error(409, "nameAlreadyExists", "A duplicate field name was found.");
    }
  }
  // Assigned after the duplicate check, by the same count as in add_list_column: the first column
  // added to a list with just the five built-in ones becomes "col-6".
  column["id"] = "col-" + std::to_string(list.columns.size() + 1);
  if (!column.contains("displayName")) column["displayName"] = name;
  // Flags the client sent are kept. They have effects later: create_item refuses fields of a
  // readOnly column, and the column listing leaves out hidden ones.
  for (const auto* flag : {"readOnly", "hidden", "required"}) {
    if (!column.contains(flag)) column[flag] = false;
  }
  list.columns.push_back(column);
  call.reply_json(201, column);
}

// POST /sites/{id}/lists/{list}/items: {"fields": {...}}; 201 with the new item. Every field must
// name a column of the list that is not read-only, as the service checks.
void create_item(Call& call, SiteList& list) {
  const auto body = call.json_body();
  if (!body.is_object() || !body.contains("fields") || !body["fields"].is_object()) {
    return call.reply_error(400, "invalidRequest", "The item needs its fields.");
  }
  // All fields are checked before the item is added, so a bad field leaves the list as it was.
  // Names are compared with their case, unlike in the duplicate check for columns: "title" does
  // not find the column "Title".
  for (const auto& [name, value] : body["fields"].items()) {
    const nlohmann::json* column = nullptr;
    for (const auto& one : list.columns) {
      if (one.value("name", "") == name) column = &one;
    }
    if (column == nullptr) {
      return call.reply_error(400, "invalidRequest", "Field '" + name + "' is not recognized");
    }
    // This is what stops a client from writing Created, Modified, Author and Editor, which
    // add_list marks read-only.
    if (column->value("readOnly", false)) {
      return call.reply_error(400, "invalidRequest", "Field '" + name + "' is read-only");
    }
  }
  call.reply_json(201, add_list_item(list, body["fields"]));
}

// A page as listed: without its canvasLayout, which only `$expand=canvasLayout` on the page shows.
nlohmann::json listed_page(const nlohmann::json& page) {
  auto shown = page;
  shown.erase("canvasLayout");
  return shown;
}

// Finds one page by the exact id in the second capture and sends the 404 itself when there is
// none. It is separate from cloud.page_of, which the handlers use to answer with a list.
nlohmann::json* page_of(Call& call, Site& site) {
  for (auto& page : site.pages) {
    if (page["id"] == call.param(2)) return &page;
  }
  call.reply_error(404, "itemNotFound", "The page was not found");
  return nullptr;
}

// POST /sites/{id}/pages: a new sitePage, a draft until it is published. The members the service
// sets itself are refused, and so is a name the site's pages already have.
void create_page(Call& call, Tenant& tenant, Site& site) {
  const auto body = call.json_body();
  if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) {
    return call.reply_error(400, "invalidRequest", "The page needs a name.");
  }
  // add_site_page lets the body override its defaults, so members that must come from the service
  // have to be refused before that call.
  for (const auto* member : {"id", "eTag", "createdBy", "createdDateTime", "lastModifiedBy",
                             "lastModifiedDateTime", "publishingState", "webUrl"}) {
    if (body.contains(member)) {
      return call.reply_error(400, "invalidRequest",
                              std::string("The property '") + member + "' is read-only.");
    }
  }
  const auto name = body["name"].get<std::string>();
  for (const auto& page : site.pages) {
    if (base::equals_ignoring_case(page.value("name", ""), name)) {
      return call.reply_error(409, "nameAlreadyExists", "A page with this name already exists.");
    }
  }
  auto& page = add_site_page(tenant, site.object["id"].get<std::string>(), name, body);
  // add_site_page makes pages that count as published, so the draft state must be set after it. It
  // stays at version "0.1" until the publish route sets "1.0".
  page["publishingState"] = {{"level", "checkout"}, {"versionId", "0.1"}};
  call.reply_json(201, page);
}

}  // namespace

void add_site_routes(FakeCloud& cloud) {
  auto& graph = cloud.graph();
  // The id stops at "/" and ":", which keeps it apart from the form with a host and a path, where
  // a colon follows the host. Patterns built on these two have the site as param(1) and the list
  // as param(2), as site_of and list_of expect.
  const std::string site = R"(/v1\.0/sites/([^/:]+))";
  const std::string list = site + R"(/lists/([^/]+))";
  graph.route("GET", R"(/v1\.0/sites)", [&cloud](Call& call) {
    std::vector<nlohmann::json> found;
    for (const auto& one : call.tenant().state<SiteStore>().sites) {
      // Without a search parameter all sites of the tenant are listed.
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
    // Lists with the system facet are listed only when $select names "system".
    const auto select = call.query("$select");
    std::vector<nlohmann::json> lists;
    for (const auto& one : found->lists) {
      // A substring test on the raw $select, so "id,system" brings these lists in.
      if (one.object.contains("system") && select.find("system") == std::string::npos) continue;
      lists.push_back(select_members(one.object, select));
    }
    call.reply_json(200, cloud.page_of(call, lists));
  });
  graph.route("POST", site + "/lists", [](Call& call) {
    if (auto* found = site_of(call)) create_list(call, *found);
  });
  graph.route("GET", list, [](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    if (auto* one = list_of(call, *found)) {
      // A copy, so that the expanded columns do not end up in the stored list object. Expansion
      // shows all columns, hidden ones included.
      auto shown = one->object;
      if (call.query("$expand") == "columns") shown["columns"] = one->columns;
      call.reply_json(200, shown);
    }
  });
  graph.route("GET", list + "/columns", [&cloud](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    auto* one = list_of(call, *found);
    if (one == nullptr) return;
    // Hidden columns are listed only when $select names "hidden".
    const auto select = call.query("$select");
    std::vector<nlohmann::json> columns;
    for (const auto& column : one->columns) {
      if (column.value("hidden", false) && select.find("hidden") == std::string::npos) continue;
      columns.push_back(select_members(column, select));
    }
    call.reply_json(200, cloud.page_of(call, columns));
  });
  graph.route("POST", list + "/columns", [](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    if (auto* one = list_of(call, *found)) create_column(call, *one);
  });
  graph.route("POST", list + "/items", [](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    if (auto* one = list_of(call, *found)) create_item(call, *one);
  });
  graph.route("GET", list + "/drive", [](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    auto* one = list_of(call, *found);
    if (one == nullptr) return;
    // A generic list has an empty drive_id, which matches no generated drive id, so it ends at the
    // 404 below.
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
      // show_item has already sent the error, so the loop must stop without a second reply.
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
      // The optional fourth capture tells the two addresses apart: with "/fields" the bare fields
      // object is returned, and $expand and $select are not consulted.
      if (!call.param(4).empty()) return call.reply_json(200, item["fields"]);
      auto shown = show_item(call, item);
      if (shown) call.reply_json(200, *shown);
      return;
    }
    call.reply_error(404, "itemNotFound", "The specified list item was not found");
  });
  // Pages answer on v1.0 and beta alike.
  const std::string pages = R"(/(?:v1\.0|beta)/sites/([^/:]+)/pages)";
  // The version group in `pages` does not capture, so the site stays param(1) and the page becomes
  // param(2), where site_of and page_of look for them.
  const std::string page = pages + R"(/([^/]+)/microsoft\.graph\.sitePage)";
  graph.route("GET", pages, [&cloud](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    std::vector<nlohmann::json> listed;
    for (const auto& one : found->pages) listed.push_back(listed_page(one));
    call.reply_json(200, cloud.page_of(call, listed));
  });
  graph.route("POST", pages, [](Call& call) {
    if (auto* found = site_of(call)) create_page(call, call.tenant(), *found);
  });
  graph.route("GET", page, [](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    auto* one = page_of(call, *found);
    if (one == nullptr) return;
    // The layout is shown when $expand is exactly "canvasLayout"; with another value the page
    // looks as it does in the listing.
    call.reply_json(200, call.query("$expand") == "canvasLayout" ? *one : listed_page(*one));
  });
  graph.route("POST", page + "/publish", [](Call& call) {
    auto* found = site_of(call);
    if (found == nullptr) return;
    auto* one = page_of(call, *found);
    if (one == nullptr) return;
    (*one)["publishingState"] = {{"level", "published"}, {"versionId", "1.0"}};
    // The page was changed in place through the pointer, so later reads see it as published.
    // Publishing again sets the same state, and the reply has no body.
    call.response().status = 204;
  });
  graph.route("GET", site + "/permissions", [&cloud](Call& call) {
    if (auto* found = site_of(call)) call.reply_json(200, cloud.page_of(call, found->permissions));
  });
}

}  // namespace halvora::fake
