/*
 * Builds the addresses of drive items and sends the small requests around a file transfer: making
 * or finding a destination folder, listing what it holds, and reading one source item. Each JSON
 * answer goes through read_drive_entry, so items from either side have the same form. Failures are
 * returned to the caller and not logged here. list_existing and find_existing must lower-case
 * names in the same way, or files already there would not be found.
 */
#include "halvora/workloads/drive/drive_requests.hpp"

#include "halvora/base/ascii.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/net/url.hpp"

namespace halvora::workloads::drive {

namespace {

// Serves both the create and the find answer. The kind test matters for the latter, where the name
// may belong to a file. An empty id is refused because item_url would build an address without an
// item from it.
Result<DestinationFolder> folder_of(net::Response& response, bool is_new) {
  auto body = response.json();
  if (!body) return fail(body.error());
  const auto entry = read_drive_entry(*body);
  if (entry.kind != EntryKind::folder) {
    return fail("An item that is not a folder has that name at the destination");
  }
  if (entry.id.empty()) return fail("The destination gave the folder without an id");
  return DestinationFolder{entry.id, is_new};
}

}  // namespace

std::string item_url(const std::string& drive_url, std::string_view item_id) {
  if (item_id == "root") return drive_url + "/root";
  return drive_url + "/items/" + net::encode_path_segment(item_id);
}

std::string child_url(const std::string& parent_url, std::string_view name) {
  return parent_url + ":/" + net::encode_path_segment(name);
}

// The second ":" ends the name, so that the action applies to the child: "{drive}/root", "a.txt"
// and "content" give "{drive}/root:/a.txt:/content".
std::string child_action_url(const std::string& parent_url, std::string_view name,
                             std::string_view action) {
  return child_url(parent_url, name) + ":/" + std::string(action);
}

Result<DestinationFolder> create_or_find_folder(const CopyContext& context,
                                                const std::string& parent_url,
                                                std::string_view name) {
  // With "fail" the service answers 409 for a taken name instead of making a renamed folder, and
  // that answer leads to the lookup below.
  const nlohmann::json body = {{"name", name},
                               {"folder", nlohmann::json::object()},
                               {"@microsoft.graph.conflictBehavior", "fail"}};
  const auto& dest = context.scope.dest();
  auto created = dest.call(net::Request::post(parent_url + "/children").json_body(body));
  if (!created) return fail(created.error());
  const int status = created->status();
  if (net::is_success(status)) return folder_of(*created, true);
  if (status != 409) {
    return fail(net::api_error(status, created->text().value_or("")));
  }
  // A folder of that name is there already (from an earlier run): copy into it.
  auto found = dest.send(net::Request::get(child_url(parent_url, name)));
  if (!found) return fail(found.error());
  return folder_of(*found, false);
}

Result<ExistingItems> list_existing(const CopyContext& context, const std::string& folder_url) {
  ExistingItems items;
  auto listed = graph::for_each_page(context.scope.dest(), folder_url + "/children",
                                     [&items](std::vector<nlohmann::json> values) -> Status {
                                       for (const auto& value : values) {
                                         auto entry = read_drive_entry(value);
                                         // Items of every kind are kept, so a folder that bears a
                                         // file's name is found too. If two names share a key, the
                                         // later one stays.
                                         items.insert_or_assign(base::ascii_lower(entry.name),
                                                                std::move(entry));
                                       }
                                       return {};
                                     });
  // A listing that breaks off is an error, not a shorter list: a name missing from it would pass
  // for a file not yet copied.
  if (!listed) return fail(listed.error());
  return items;
}

// The pointer refers into `items`, so the map must outlive its use.
const DriveEntry* find_existing(const ExistingItems& items, std::string_view name) {
  const auto it = items.find(base::ascii_lower(name));
  return it == items.end() ? nullptr : &it->second;
}

Result<DriveEntry> get_source_item(const CopyContext& context, std::string_view item_id) {
  auto response = context.scope.source().send(
      net::Request::get(item_url(context.request.source_drive_url, item_id)));
  if (!response) return fail(response.error());
  auto body = response->json();
  if (!body) return fail(body.error());
  return read_drive_entry(*body);
}

}  // namespace halvora::workloads::drive
