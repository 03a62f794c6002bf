#include "fake_cloud.hpp"
#include "outlook_owner.hpp"
#include "routes.hpp"
#include "time_zones.hpp"

namespace halvora::fake {

namespace {

Collection& task_lists(Tenant& tenant, const std::string& owner) {
  return owner_collection(tenant, owner, "todo/lists", [&tenant](Collection& lists) {
    store_created(tenant, lists,
                  {{"displayName", "Tasks"}, {"isOwner", true}, {"isShared", false},
                   {"wellknownListName", "defaultList"}},
                  "list");
  });
}

// The tasks of a list of the owner; nothing (and the call answered) when there is no such list.
Collection* tasks_of(Call& call, const std::string& owner, const std::string& list_id) {
  if (task_lists(call.tenant(), owner).find(list_id) == nullptr) {
    call.reply_error(404, "ErrorItemNotFound", "The specified object was not found in the store.");
    return nullptr;
  }
  return &owner_collection(call.tenant(), owner, "todo/lists/" + list_id + "/tasks");
}

}  // namespace

void add_todo_routes(FakeCloud& cloud) {
  const auto lists = R"(/v1\.0/)" + std::string(k_mailbox_owner) + R"(/todo/lists)";
  cloud.graph().route("GET", lists, [&cloud](Call& call) {
    const auto owner = mailbox_owner(call, 1);
    if (!owner) return;
    call.reply_json(200, cloud.page_of(call, task_lists(call.tenant(), *owner).items(), 10));
  });
  cloud.graph().route("POST", lists, [](Call& call) {
    const auto owner = mailbox_owner(call, 1);
    if (!owner) return;
    const auto body = call.json_body();
    if (!body.is_object() || !body.contains("displayName") || !body["displayName"].is_string()) {
      call.reply_error(400, "invalidRequest", "A list needs a displayName.");
      return;
    }
    auto& stored = store_created(call.tenant(), task_lists(call.tenant(), *owner),
                                 {{"displayName", body["displayName"]}}, "list");
    stored["isOwner"] = true;
    stored["isShared"] = false;
    stored["wellknownListName"] = "none";
    call.reply_json(201, stored);
  });
  cloud.graph().route("GET", lists + R"(/([^/]+)/tasks)", [&cloud](Call& call) {
    const auto owner = mailbox_owner(call, 1);
    if (!owner) return;
    if (auto* tasks = tasks_of(call, *owner, call.param(2))) {
      call.reply_json(200, cloud.page_of(call, tasks->items(), 10));
    }
  });
  cloud.graph().route("POST", lists + R"(/([^/]+)/tasks)", [&cloud](Call& call) {
    const auto owner = mailbox_owner(call, 1);
    if (!owner) return;
    auto* tasks = tasks_of(call, *owner, call.param(2));
    if (tasks == nullptr) return;
    auto body = call.json_body();
    if (!body.is_object() || !body.contains("title") || !body["title"].is_string()) {
      call.reply_error(400, "invalidRequest", "A task needs a title.");
      return;
    }
    // Set by the service alone.
    for (const auto* name : {"createdDateTime", "lastModifiedDateTime"}) body.erase(name);
    auto& stored = store_created(call.tenant(), *tasks, body, "task");
    stored["createdDateTime"] = utc_now(cloud.clock());
    stored["lastModifiedDateTime"] = stored["createdDateTime"];
    if (!stored.contains("status")) stored["status"] = "notStarted";
    call.reply_json(201, stored);
  });
}

}  // namespace halvora::fake
