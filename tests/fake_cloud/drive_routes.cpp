// Drives as Graph serves them: items by id and by path, children listings, the delta listing of
// a drive's root, content that answers 302 to the download host, simple uploads, folder creation
// and upload sessions, each with the service's name-conflict rules.
#include <charconv>

#include "drive_store.hpp"
#include "fake_cloud.hpp"
#include "halvora/base/time_text.hpp"
#include "routes.hpp"
#include "site_store.hpp"
#include "user_store.hpp"

namespace halvora::fake {

namespace {

// The drive part of a path: /users/{id}/drive, /me/drive, /groups/{id}/drive,
// /sites/{id}/drive, /sites/{id}/drives/{id} or /drives/{id}.
constexpr const char* k_drive =
    R"(/v1\.0/((?:users|groups|sites)/[^/]+/drive|me/drive|sites/[^/]+/drives/[^/]+|drives/[^/]+))";
// The item that a path addresses inside its drive: the root or an id.
constexpr const char* k_target = R"(/(root|items/[^/]+))";

constexpr std::size_t k_delta_page_size = 200;

// The drive key of DriveStore for the drive part of a path (already percent-decoded). A site's
// default drive is its first document library's ("drive:{id}") when the site is in SiteStore.
std::string drive_key(Tenant& tenant, const std::string& drive_path) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const auto slash = drive_path.find('/', start);
    parts.push_back(drive_path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts[0] == "me") return "me";
  if (parts[0] == "users") return parts[1];
  if (parts[0] == "groups") return "group:" + parts[1];
  if (parts[0] == "drives") return "drive:" + parts[1];
  if (parts.size() == 4) return "drive:" + parts[3];
  if (const auto* site = tenant.state<SiteStore>().find(parts[1])) {
    return "drive:" + default_drive_id(*site);
  }
  return "site:" + parts[1];
}

// The drive record: its id, type and quota, "used" being the bytes of its live files.
nlohmann::json drive_json(DriveStore& store, const std::string& drive) {
  std::uint64_t used = 0;
  for (const auto& [path, item] : store.tree(drive)) {
    if (item->content) used += item->content->size();
  }
  constexpr std::uint64_t k_total = 1ull << 40;
  const bool personal = drive == "me" || drive.find(':') == std::string::npos;
  return {{"id", drive.starts_with("drive:") ? drive.substr(6) : "b!" + drive},
          {"driveType", personal ? "business" : "documentLibrary"},
          {"name", personal ? "OneDrive" : "Documents"},
          {"quota",
           {{"used", used},
            {"total", k_total},
            {"remaining", k_total - used},
            {"deleted", 0},
            {"state", "normal"}}}};
}

struct Target {
  DriveStore& store;
  std::string drive;
  DriveItem* item;  // null when the addressed item does not exist
};

// The drive and the item of a path: group 1 is the drive part, group 2 "root" or "items/{id}".
Target target_of(Call& call) {
  auto& store = call.tenant().state<DriveStore>();
  auto drive = drive_key(call.tenant(), call.param(1));
  const auto target = call.param(2);
  DriveItem* item =
      target == "root" ? &store.root(drive) : store.find(store.resolve(drive, target.substr(6)));
  if (item != nullptr && item->drive != drive) item = nullptr;
  return {store, std::move(drive), item};
}

bool is_container(const DriveItem& item) {
  return item.kind == DriveItemKind::root || item.kind == DriveItemKind::folder;
}

void reply_not_found(Call& call) {
  call.reply_error(404, "itemNotFound", "The resource could not be found.");
}

bool valid_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

std::string now_text(const FakeCloud& cloud) {
  return base::format_utc(cloud.clock().system_now(), "%Y-%m-%dT%H:%M:%SZ");
}

// "report.pdf" -> "report 1.pdf", the first such name that is free.
std::string free_name(DriveStore& store, const DriveItem& parent, const std::string& name) {
  const auto dot = name.rfind('.');
  const auto stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const auto extension = stem.size() == name.size() ? std::string() : name.substr(dot);
  for (int n = 1;; ++n) {
    auto candidate = stem + " " + std::to_string(n) + extension;
    if (store.find_by_name(parent.drive, parent.id, candidate) == nullptr) return candidate;
  }
}

// "@microsoft.graph.conflictBehavior" from the query or, where the request has one, its JSON
// member; `fallback` when neither names a known behaviour.
std::string conflict_behavior(const Call& call, const nlohmann::json* holder,
                              const std::string& fallback) {
  auto chosen = call.query("@microsoft.graph.conflictBehavior");
  if (chosen.empty() && holder != nullptr && holder->is_object()) {
    const auto it = holder->find("@microsoft.graph.conflictBehavior");
    if (it != holder->end() && it->is_string()) chosen = it->get<std::string>();
  }
  return chosen == "fail" || chosen == "replace" || chosen == "rename" ? chosen : fallback;
}

std::optional<std::uint64_t> number(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void list_children(FakeCloud& cloud, Call& call) {
  auto target = target_of(call);
  if (target.item == nullptr) return reply_not_found(call);
  std::vector<nlohmann::json> items;
  for (const auto* child : target.store.children(target.item->id))
    items.push_back(child->to_json());
  call.reply_json(200, cloud.page_of(call, items));
}

// The delta listing of a drive: the first round (no token) lists every item with the root; a
// round from a delta link lists what changed since, tombstones and the folders above changes
// included. A pass reads up to the change serial of its first page, so changes made while it
// pages wait for the next round.
void list_delta(FakeCloud& cloud, Call& call) {
  auto& store = call.tenant().state<DriveStore>();
  const auto& raw = call.request().target;
  const auto drive_path = raw.substr(0, raw.rfind("/root/delta"));
  const auto drive = drive_key(call.tenant(), call.param(1));
  const auto token_text = call.query("token");
  std::uint64_t after = 0;
  if (token_text == "latest") {
    after = store.serial();
  } else if (!token_text.empty()) {
    const auto token = number(token_text);
    if (!token || *token > store.serial()) {
      return call.reply_error(400, "invalidRequest", "The delta token is not valid.");
    }
    after = *token;
  }
  std::uint64_t upto = store.serial();
  if (const auto given = number(call.query("upto"))) upto = std::min(*given, upto);
  const auto skip = number(call.query("$skiptoken")).value_or(0);
  const auto top =
      std::max<std::uint64_t>(1, number(call.query("$top")).value_or(k_delta_page_size));

  const auto changed =
      token_text == "latest" ? std::vector<const DriveItem*>() : store.changes(drive, after, upto);
  nlohmann::json value = nlohmann::json::array();
  for (std::size_t i = skip; i < changed.size() && i < skip + top; ++i) {
    value.push_back(changed[i]->to_json());
  }
  nlohmann::json page = {{"value", std::move(value)}};
  const auto base = cloud.graph().base_url() + drive_path + "/root/delta";
  if (skip + top < changed.size()) {
    page["@odata.nextLink"] = base + "?token=" + std::to_string(after) +
                              "&upto=" + std::to_string(upto) + "&$top=" + std::to_string(top) +
                              "&$skiptoken=" + std::to_string(skip + top);
  } else {
    page["@odata.deltaLink"] = base + "?token=" + std::to_string(upto);
  }
  call.reply_json(200, page);
}

void create_folder(FakeCloud& cloud, Call& call) {
  auto target = target_of(call);
  if (target.item == nullptr) return reply_not_found(call);
  if (!is_container(*target.item)) {
    return call.reply_error(400, "invalidRequest", "The parent item is not a folder.");
  }
  const auto body = call.json_body();
  if (!body.is_object() || !body.contains("name") || !body["name"].is_string() ||
      !body.contains("folder")) {
    return call.reply_error(400, "invalidRequest", "A folder needs a name and a folder facet.");
  }
  auto name = body["name"].get<std::string>();
  if (!valid_name(name)) return call.reply_error(400, "invalidRequest", "The name is not valid.");
  const auto behavior = conflict_behavior(call, &body, "fail");
  const auto parent_id = target.item->id;
  if (auto* existing = target.store.find_by_name(target.drive, parent_id, name)) {
    if (behavior == "fail") {
      return call.reply_error(409, "nameAlreadyExists", "The specified item name already exists.");
    }
    if (behavior == "replace" && existing->kind == DriveItemKind::folder) {
      return call.reply_json(200, existing->to_json());
    }
    if (behavior == "replace") {
      target.store.remove(existing->id);
    } else {
      name = free_name(target.store, *target.item, name);
    }
  }
  const auto id = target.store.add_folder(target.drive, parent_id, name, now_text(cloud));
  call.reply_json(201, target.store.find(id)->to_json());
}

// Where a new file goes, after the conflict rules: its final name, or the file whose content it
// replaces. Replies itself (409) and gives nothing when the upload may not go ahead.
struct Placement {
  std::string name;
  std::string replaces;  // id of the file that is replaced, or empty
};
std::optional<Placement> place_file(Call& call, Target& target, const std::string& name,
                                    const std::string& behavior) {
  if (!is_container(*target.item)) {
    call.reply_error(400, "invalidRequest", "The parent item is not a folder.");
    return std::nullopt;
  }
  if (!valid_name(name)) {
    call.reply_error(400, "invalidRequest", "The name is not valid.");
    return std::nullopt;
  }
  auto* existing = target.store.find_by_name(target.drive, target.item->id, name);
  if (existing == nullptr) return Placement{name, ""};
  if (behavior == "rename") return Placement{free_name(target.store, *target.item, name), ""};
  if (behavior == "fail" || existing->kind != DriveItemKind::file) {
    call.reply_error(409, "nameAlreadyExists", "The specified item name already exists.");
    return std::nullopt;
  }
  return Placement{name, existing->id};
}

// Stores the content as `placement` says and gives the item.
const DriveItem& store_file(DriveStore& store, const std::string& drive,
                            const std::string& parent_id, const Placement& placement, Blob content,
                            const std::string& modified) {
  if (!placement.replaces.empty() && store.find(placement.replaces) != nullptr) {
    store.replace_content(placement.replaces, std::move(content), modified);
    return *store.find(placement.replaces);
  }
  return *store.find(
      store.add_file(drive, parent_id, placement.name, std::move(content), modified));
}

void upload_content(FakeCloud& cloud, Call& call) {
  if (!call.request().has_header("Content-Length")) {
    return call.reply_error(411, "lengthRequired", "A Content-Length header is required.");
  }
  auto target = target_of(call);
  if (target.item == nullptr) return reply_not_found(call);
  const auto placement =
      place_file(call, target, call.param(3), conflict_behavior(call, nullptr, "replace"));
  if (!placement) return;
  const bool replaced = !placement->replaces.empty();
  const auto& item = store_file(target.store, target.drive, target.item->id, *placement,
                                Blob::bytes(call.request().body), now_text(cloud));
  call.reply_json(replaced ? 200 : 201, item.to_json());
}

void create_upload_session(FakeCloud& cloud, Call& call) {
  auto target = target_of(call);
  if (target.item == nullptr) return reply_not_found(call);
  const auto body = call.json_body();
  const nlohmann::json* item = body.is_object() && body.contains("item") ? &body["item"] : nullptr;
  const auto placement =
      place_file(call, target, call.param(3), conflict_behavior(call, item, "fail"));
  if (!placement) return;
  std::optional<std::uint64_t> declared;
  if (item != nullptr && item->is_object() && item->contains("fileSize") &&
      (*item)["fileSize"].is_number_unsigned()) {
    declared = (*item)["fileSize"].get<std::uint64_t>();
  }
  const auto url = cloud.create_upload_session(
      call.tenant(), declared,
      [&cloud, drive = target.drive, parent_id = target.item->id, placement = *placement](
          Tenant& tenant, Blob blob) {
        auto& store = tenant.state<DriveStore>();
        return store_file(store, drive, parent_id, placement, std::move(blob), now_text(cloud))
            .to_json();
      });
  call.reply_json(200, {{"uploadUrl", url},
                        {"expirationDateTime", "2030-01-01T00:00:00Z"},
                        {"nextExpectedRanges", {"0-"}}});
}

// A drive route: "/me/drive" is the signed-in user's drive, which a token of the application
// alone cannot name.
void route(FakeHost& graph, std::string method, const std::string& pattern, Handler handler) {
  graph.route(std::move(method), pattern, [handler = std::move(handler)](Call& call) {
    if (call.param(1) == "me/drive" && !allow_me(call)) return;
    handler(call);
  });
}

}  // namespace

void add_drive_routes(FakeCloud& cloud) {
  auto& graph = cloud.graph();
  const std::string drive = k_drive;
  const std::string target = k_target;
  route(graph, "GET", drive, [](Call& call) {
    call.reply_json(200, drive_json(call.tenant().state<DriveStore>(),
                                    drive_key(call.tenant(), call.param(1))));
  });
  route(graph, "GET", drive + target, [](Call& call) {
    auto found = target_of(call);
    if (found.item == nullptr) return reply_not_found(call);
    call.reply_json(200, found.item->to_json());
  });
  route(graph, "GET", drive + target + ":/([^:]+):?", [](Call& call) {
    auto found = target_of(call);
    if (found.item == nullptr) return reply_not_found(call);
    const DriveItem* item = found.item;
    const auto path = call.param(3);
    for (std::size_t start = 0; item != nullptr && start <= path.size();) {
      const auto slash = std::min(path.find('/', start), path.size());
      item = found.store.find_by_name(found.drive, item->id, path.substr(start, slash - start));
      start = slash + 1;
    }
    if (item == nullptr) return reply_not_found(call);
    call.reply_json(200, item->to_json());
  });
  route(graph, "GET", drive + target + "/children",
        [&cloud](Call& call) { list_children(cloud, call); });
  // Files of the drive, last changed first.
  route(graph, "GET", drive + "/recent", [&cloud](Call& call) {
    auto& store = call.tenant().state<DriveStore>();
    std::vector<const DriveItem*> files;
    for (const auto& [path, item] : store.tree(drive_key(call.tenant(), call.param(1)))) {
      if (item->kind == DriveItemKind::file) files.push_back(item);
    }
    std::ranges::stable_sort(files, [](const DriveItem* a, const DriveItem* b) {
      return a->last_modified > b->last_modified;
    });
    std::vector<nlohmann::json> items;
    for (const auto* file : files) items.push_back(file->to_json());
    call.reply_json(200, cloud.page_of(call, items));
  });
  // Items others shared with the signed-in user: the tenant's collection "sharedWithMe".
  route(graph, "GET", drive + "/sharedWithMe", [&cloud](Call& call) {
    call.reply_json(200, cloud.page_of(call, call.tenant().collection("sharedWithMe").items()));
  });
  route(graph, "GET", drive + "/root/delta", [&cloud](Call& call) { list_delta(cloud, call); });
  route(graph, "GET", drive + target + "/content", [&cloud](Call& call) {
    auto found = target_of(call);
    if (found.item == nullptr || found.item->kind != DriveItemKind::file) {
      return reply_not_found(call);
    }
    call.response().status = 302;
    call.response().set_header("Location", cloud.download_url(*found.item->content));
  });
  route(graph, "POST", drive + target + "/children",
        [&cloud](Call& call) { create_folder(cloud, call); });
  route(graph, "PUT", drive + target + ":/([^/:]+):/content",
        [&cloud](Call& call) { upload_content(cloud, call); });
  route(graph, "POST", drive + target + ":/([^/:]+):/createUploadSession",
        [&cloud](Call& call) { create_upload_session(cloud, call); });
}

}  // namespace halvora::fake
