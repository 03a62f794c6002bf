#include "halvora/workloads/sharepoint/lists.hpp"

#include <set>
#include <string>
#include <vector>

#include "halvora/base/json_args.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/kit/collection_copy.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/sharepoint/item_map.hpp"

namespace halvora::workloads::sharepoint {

namespace {

using engine::ItemStatus;
using nlohmann::json;

constexpr std::string_view k_list = "List";
constexpr std::string_view k_column = "Column";
constexpr std::string_view k_item = "List Item";

bool flag(const json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

json fields_of(const json& item) {
  return item.is_object() && item.contains("fields") && item["fields"].is_object() ? item["fields"]
                                                                                   : json::object();
}

// A source list and the destination list that receives it.
struct ListPair {
  std::string source_id;
  std::string dest_id;

  std::string source_url(const SiteRun& site) const {
    return site.source_site() + "/lists/" + net::encode_path_segment(source_id);
  }
  std::string dest_url(const SiteRun& site) const {
    return site.dest_site() + "/lists/" + net::encode_path_segment(dest_id);
  }
};

json list_facet(const json& list) { return list.contains("list") ? list["list"] : json::object(); }

bool is_library(const json& list) {
  return base::string_member_or(list_facet(list), "template") == "documentLibrary";
}

// Lists that are not content of their own: libraries (the libraries step copies them), the
// service's hidden and system lists, and the site's asset, style and page lists.
bool is_left_out(const json& list, const std::string& name) {
  return is_library(list) || flag(list_facet(list), "hidden") || list.contains("system") ||
         name.starts_with("Site Assets") || name.starts_with("Style Library") ||
         name == "Site Pages";
}

// Columns whose values are ids of the source site's users, groups or lists.
bool indexes_the_source(const json& column) {
  return column.contains("personOrGroup") || column.contains("lookup");
}

// A column definition as the destination takes it: the source's, without the members the
// service sets itself.
json column_body(const json& column) {
  json body;
  for (const auto& [key, value] : column.items()) {
    static const std::set<std::string, std::less<>> k_service_members = {
        "id", "isDeletable", "isReorderable", "isSealed", "sourceContentType", "sourceColumn"};
    if (k_service_members.contains(key) || key.starts_with("@odata")) continue;
    body[key] = value;
  }
  return body;
}

class ListCopy {
 public:
  explicit ListCopy(const SiteRun& site) : m_site(site), m_scope(site.scope()) {}

  // The destination's lists by display name, case ignored as the service compares them; its
  // libraries are no lists to reuse (a list of a library's name is refused when it is created).
  bool read_destination() {
    auto lists =
        kit::index_listing(m_scope.dest(), m_site.dest_site() + "/lists", std::move(m_dest_lists),
                           [](const json& list) -> std::optional<std::string> {
                             if (is_library(list)) return std::nullopt;
                             return base::string_member_or(list, "displayName");
                           });
    if (!lists) {
      kit::log_not_listed(m_scope, k_list, "Destination lists", kit::ListedSide::destination,
                          "the site's lists", lists.error());
      return false;
    }
    m_dest_lists = std::move(*lists);
    return true;
  }

  void copy(const json& list, const std::string& name) {
    const auto source_id = base::string_member_or(list, "id");
    const kit::SourceElement source{source_id, name};
    const auto found = m_dest_lists.find(source);
    // One permit while the list and its columns are made; each item takes its own.
    std::optional<base::Permit> permit(std::in_place, m_scope.permits());
    const auto dest_id = found ? found->id : create(name);
    if (dest_id.empty()) return;
    if (!found) (void)m_dest_lists.remember(source, dest_id);

    const ListPair pair{source_id, dest_id};
    std::set<std::string, std::less<>> writable;
    std::vector<std::string> not_copied;
    if (auto error = copy_columns(name, pair, writable, not_copied)) {
      return m_scope.log(k_list, name, ItemStatus::failed, *error);
    }
    permit.reset();
    std::vector<std::string> with_attachments;
    if (!copy_items(name, pair, found.has_value(), writable, with_attachments)) return;
    if (!not_copied.empty() || !with_attachments.empty()) {
      std::string text;
      if (!not_copied.empty()) {
        text =
            "Person, group and lookup columns not copied (their values are ids of the source "
            "site's users and lists): " +
            joined(not_copied);
      }
      if (!with_attachments.empty()) {
        text += (text.empty() ? "" : ". ") +
                std::string("Attachments not copied (Graph cannot copy them), items: ") +
                joined(with_attachments);
      }
      m_scope.log(k_list, name, ItemStatus::warning, text);
    }
    if (found) {
      m_scope.log(k_list, name, ItemStatus::skipped, engine::skip_text(found->reason));
    } else {
      m_scope.log(k_list, name, ItemStatus::migrated);
    }
  }

 private:
  // A new generic list of this name at the destination; its id, or empty after its entry.
  std::string create(const std::string& name) {
    const json body = {
        {"displayName", name}, {"columns", json::array()}, {"list", {{"template", "genericList"}}}};
    auto created = m_scope.dest().post(m_site.dest_site() + "/lists", body);
    if (!created) {
      m_scope.log(k_list, name, ItemStatus::failed, "Failed to POST list: " + created.error().text);
      return {};
    }
    auto id = base::string_member_or(*created, "id");
    if (id.empty()) m_scope.log(k_list, name, ItemStatus::failed, "The created list has no id");
    return id;
  }

  // Adds the source's writable, visible columns that the destination list lacks. Fills the names
  // an item may carry at the destination and the columns not copied because they index the
  // source. An error text when either side's columns cannot be read.
  std::optional<std::string> copy_columns(const std::string& list_name, const ListPair& pair,
                                          std::set<std::string, std::less<>>& writable,
                                          std::vector<std::string>& not_copied) {
    const auto dest_list = pair.dest_url(m_site);
    auto source = graph::fetch_all_pages(m_scope.source(), pair.source_url(m_site) + "/columns");
    if (!source) {
      return kit::not_listed_text(kit::ListedSide::source, "the list's columns", source.error());
    }
    auto dest = graph::fetch_all_pages(m_scope.dest(), dest_list + "/columns");
    if (!dest) {
      return kit::not_listed_text(kit::ListedSide::destination, "the list's columns", dest.error());
    }
    // The destination list's columns by name: a column of a name is there once.
    kit::DestinationIndex present(kit::MatchRule::name);
    for (const auto& column : *dest) {
      const auto name = base::string_member_or(column, "name");
      present.add(base::string_member_or(column, "id"), name);
      if (!flag(column, "readOnly") && !flag(column, "hidden") && !indexes_the_source(column)) {
        writable.insert(name);
      }
    }
    for (const auto& column : *source) {
      const auto name = base::string_member_or(column, "name");
      if (name.empty() || flag(column, "readOnly") || flag(column, "hidden")) continue;
      if (indexes_the_source(column)) {
        not_copied.push_back(base::string_member_or(column, "displayName", name));
        writable.erase(name);
        continue;
      }
      if (present.find({"", name})) continue;
      auto added = m_scope.dest().post(dest_list + "/columns", column_body(column));
      if (!added) {
        m_scope.log(k_column, list_name + ": " + name, ItemStatus::failed, added.error().text);
        continue;
      }
      writable.insert(name);
    }
    return std::nullopt;
  }

  // Copies the list's items page by page as the source lists them, one at a time: an item that an
  // earlier run copied (as the stored map says) into a list that still holds the copy is
  // "Skipped". Notes the titles of items with attachments, which are not copied. False when a
  // listing failed (its entry is logged) or the run is stopping.
  bool copy_items(const std::string& name, const ListPair& pair, bool reused,
                  const std::set<std::string, std::less<>>& writable,
                  std::vector<std::string>& with_attachments) {
    kit::Collection items;
    items.source_url = pair.source_url(m_site) + "/items?$expand=fields";
    items.dest_url = pair.dest_url(m_site) + "/items";
    items.name_property = "Title";
    items.name_within = "fields";
    items.default_name = "Item";
    items.item_type = k_item;
    items.collection_type = k_list;
    items.collection_name = name;
    items.listed_as = "the list's items";
    items.match = kit::MatchRule::stored_map;
    items.stored = list_item_copies(
        m_scope.id_maps(), m_scope.tenants(),
        {m_scope.mapping().source_id, pair.source_id, m_scope.mapping().dest_id, pair.dest_id});
    items.made = reused ? kit::DestinationMade::earlier : kit::DestinationMade::by_this_run;

    kit::CollectionHooks hooks;
    hooks.listed = [&with_attachments](const json& item) {
      const auto fields = fields_of(item);
      if (flag(fields, "Attachments")) {
        with_attachments.push_back(base::string_member_or(fields, "Title", "Item"));
      }
    };
    hooks.prepare = [&writable](json item) -> std::expected<json, kit::Verdict> {
      const auto fields = fields_of(item);
      json copied = json::object();
      for (const auto& [column, value] : fields.items()) {
        if (writable.contains(column) && !column.ends_with("LookupId") && column != "Attachments")
          copied[column] = value;
      }
      return json{{"fields", copied}};
    };
    return kit::copy_collection(m_scope, items, hooks);
  }

  const SiteRun& m_site;
  const engine::Scope& m_scope;
  kit::DestinationIndex m_dest_lists{kit::MatchRule::name,
                                     {.name_case = kit::NameCase::ascii_case_ignored}};
};

}  // namespace

void migrate_sharepoint_lists(const SiteRun& site) {
  const engine::Scope& scope = site.scope();
  auto lists = graph::fetch_all_pages(scope.source(), site.source_site() + "/lists");
  if (!lists) {
    return kit::log_not_listed(scope, k_list, "Lists", kit::ListedSide::source, "the site's lists",
                               lists.error());
  }
  ListCopy copy(site);
  if (!copy.read_destination()) return;
  for (const auto& list : *lists) {
    if (scope.stop_requested()) return;
    const auto name = base::string_member_or(list, "displayName", "Unknown List");
    if (is_left_out(list, name)) continue;
    scope.progress(30.0, "Migrating List: " + name, name);
    copy.copy(list, name);
  }
}

}  // namespace halvora::workloads::sharepoint
