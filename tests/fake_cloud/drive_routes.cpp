#include "drive_store.hpp"
#include "fake_cloud.hpp"
#include "routes.hpp"

namespace halvora::fake {

nlohmann::json DriveItem::to_json() const {
  nlohmann::json item = {{"id", id}, {"name", name}, {"parentReference", {{"id", parent_id}}}};
  if (content) {
    item["size"] = content->size();
    item["file"] = nlohmann::json::object();
  } else {
    item["folder"] = nlohmann::json::object();
  }
  return item;
}

std::string DriveStore::add_file(const std::string& user_id, const std::string& parent_id,
                                 const std::string& name, Blob content) {
  const auto id = "item-" + std::to_string(m_next_id++);
  m_items[id] = {id, name, user_id, parent_id, std::move(content)};
  return id;
}

DriveItem* DriveStore::find(const std::string& id) {
  const auto it = m_items.find(id);
  return it == m_items.end() ? nullptr : &it->second;
}

DriveItem* DriveStore::find_by_name(const std::string& user_id, const std::string& parent_id,
                                    const std::string& name) {
  for (auto& [id, item] : m_items) {
    if (item.user_id == user_id && item.parent_id == parent_id && item.name == name) return &item;
  }
  return nullptr;
}

namespace {

void create_upload_session(FakeCloud& cloud, Call& call, const std::string& user_id,
                           const std::string& parent_id, const std::string& name) {
  auto& drive = call.tenant().state<DriveStore>();
  const auto body = call.json_body();
  const auto conflict = body.is_object() && body.contains("item") && body["item"].is_object()
                            ? body["item"].value("@microsoft.graph.conflictBehavior", "fail")
                            : std::string("fail");
  if (conflict == "fail" && drive.find_by_name(user_id, parent_id, name) != nullptr) {
    call.reply_error(409, "nameAlreadyExists", "The specified item name already exists.");
    return;
  }
  const auto url = cloud.create_upload_session(
      call.tenant(), std::nullopt,
      [user_id, parent_id, name](Tenant& tenant, Blob blob) {
        auto& store = tenant.state<DriveStore>();
        const auto id = store.add_file(user_id, parent_id, name, std::move(blob));
        return store.find(id)->to_json();
      });
  call.reply_json(200, {{"uploadUrl", url},
                        {"expirationDateTime", "2030-01-01T00:00:00Z"},
                        {"nextExpectedRanges", {"0-"}}});
}

}  // namespace

void add_drive_routes(FakeCloud& cloud) {
  auto& graph = cloud.graph();
  graph.route("GET", R"(/v1\.0/users/([^/]+)/drive/items/([^/]+))", [](Call& call) {
    auto* item = call.tenant().state<DriveStore>().find(call.param(2));
    if (item == nullptr || item->user_id != call.param(1)) {
      call.reply_error(404, "itemNotFound", "The resource could not be found.");
      return;
    }
    call.reply_json(200, item->to_json());
  });
  graph.route("GET", R"(/v1\.0/users/([^/]+)/drive/items/([^/]+)/content)", [&cloud](Call& call) {
    auto* item = call.tenant().state<DriveStore>().find(call.param(2));
    if (item == nullptr || item->user_id != call.param(1) || !item->content) {
      call.reply_error(404, "itemNotFound", "The resource could not be found.");
      return;
    }
    call.response().status = 302;
    call.response().set_header("Location", cloud.download_url(*item->content));
  });
  graph.route("POST", R"(/v1\.0/users/([^/]+)/drive/root:/([^/]+):/createUploadSession)",
              [&cloud](Call& call) {
                create_upload_session(cloud, call, call.param(1), "root", call.param(2));
              });
  graph.route("POST", R"(/v1\.0/users/([^/]+)/drive/items/([^/]+):/([^/]+):/createUploadSession)",
              [&cloud](Call& call) {
                create_upload_session(cloud, call, call.param(1), call.param(2), call.param(3));
              });
}

}  // namespace halvora::fake
