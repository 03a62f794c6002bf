// To Do lists and tasks. Neither takes extended properties; a task keeps the links to the items
// it came from ("linkedResources"), each with an id of its own, shown with the task unless a
// $select leaves them out without an $expand of them.
#include "extended_properties.hpp"
#include "fake_cloud.hpp"
#include "odata_query.hpp"
#include "outlook_owner.hpp"
#include "routes.hpp"
#include "time_zones.hpp"

namespace halvora::fake {

namespace {

Collection& task_lists(Tenant& tenant, const std::string& owner) {
  return owner_collection(tenant, owner, "todo/lists", [&tenant](Collection& lists) {
    store_created(tenant, lists,
                  {{"displayName", "Tasks"},
                   {"isOwner", true},
                   {"isShared", false},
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

// The linked resources of a create request as the task keeps them, each with a new id; nothing
// (and the call answered) when one lacks what the service needs of it.
std::optional<nlohmann::json> linked_resources(Call& call, const nlohmann::json& task) {
  const auto given = task.value("linkedResources", nlohmann::json::array());
  const auto text = [](const nlohmann::json& link, const char* name) {
    return link.is_object() && link.value(name, nlohmann::json()).is_string();
  };
  if (!given.is_array()) {
    call.reply_error(400, "invalidRequest", "linkedResources is a list.");
    return std::nullopt;
  }
  auto kept = nlohmann::json::array();
  for (auto link : given) {
    if (!text(link, "applicationName") || !text(link, "displayName")) {
      call.reply_error(400, "invalidRequest",
                       "A linked resource needs an applicationName and a displayName.");
      return std::nullopt;
    }
    link["id"] = new_outlook_id(call.tenant(), "link");
    kept.push_back(std::move(link));
  }
  return kept;
}

// A task as a listing shows it: its $select; its linked resources with $expand=linkedResources,
// or without a $select. Nothing (and the call answered) for another $expand.
std::optional<nlohmann::json> show_task(Call& call, const nlohmann::json& task) {
  const auto expand = call.query("$expand");
  if (!expand.empty() && expand != "linkedResources") {
    call.reply_error(400, "BadRequest", "The $expand of '" + expand + "' is not supported.");
    return std::nullopt;
  }
  auto shown = select_members(task, call.query("$select"));
  if (!expand.empty())
    shown["linkedResources"] = task.value("linkedResources", nlohmann::json::array());
  return shown;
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
    if (const auto refused = refuse_extended_properties(body, "microsoft.graph.todoTaskList")) {
      return refuse(call, *refused);
    }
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
    auto* tasks = tasks_of(call, *owner, call.param(2));
    if (tasks == nullptr) return;
    std::vector<nlohmann::json> shown;
    for (const auto& task : tasks->items()) {
      auto one = show_task(call, task);
      if (!one) return;
      shown.push_back(std::move(*one));
    }
    call.reply_json(200, cloud.page_of(call, shown, 10));
  });
  cloud.graph().route("POST", lists + R"(/([^/]+)/tasks)", [&cloud](Call& call) {
    const auto owner = mailbox_owner(call, 1);
    if (!owner) return;
    auto* tasks = tasks_of(call, *owner, call.param(2));
    if (tasks == nullptr) return;
    auto body = call.json_body();
    if (const auto refused = refuse_extended_properties(body, "microsoft.graph.todoTask")) {
      return refuse(call, *refused);
    }
    if (!body.is_object() || !body.contains("title") || !body["title"].is_string()) {
      call.reply_error(400, "invalidRequest", "A task needs a title.");
      return;
    }
    auto links = linked_resources(call, body);
    if (!links) return;
    // Set by the service alone.
    for (const auto* name : {"createdDateTime", "lastModifiedDateTime", "linkedResources"}) {
      body.erase(name);
    }
    auto& stored = store_created(call.tenant(), *tasks, body, "task");
    stored["createdDateTime"] = utc_now(cloud.clock());
    stored["lastModifiedDateTime"] = stored["createdDateTime"];
    if (!stored.contains("status")) stored["status"] = "notStarted";
    if (!links->empty()) stored["linkedResources"] = std::move(*links);
    call.reply_json(201, stored);
  });
}

}  // namespace halvora::fake
