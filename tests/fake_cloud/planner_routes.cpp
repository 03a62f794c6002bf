// Planner as Graph serves it: the plans of a group, a plan with its buckets and tasks, a bucket's
// tasks, a task with its details, and the tasks assigned to a user.
#include "fake_cloud.hpp"
#include "outlook_owner.hpp"
#include "planner_store.hpp"
#include "routes.hpp"
#include "user_store.hpp"

namespace halvora::fake {

namespace {

struct PlannerIds {
  std::uint64_t next = 1;
};

constexpr const char* k_created = "2024-03-01T10:00:00Z";

nlohmann::json etag(const std::string& id) { return "W/\"JzEtUGxhbm5lck" + id.substr(0, 8) + "\""; }

}  // namespace

std::string new_planner_id(Tenant& tenant) {
  static constexpr char k_digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string digits;
  for (auto n = tenant.state<PlannerIds>().next++; n > 0; n /= 64) {
    digits.insert(digits.begin(), k_digits[n % 64]);
  }
  return "xqQg5FS2LkCp" + std::string(16 - digits.size(), 'A') + digits;
}

nlohmann::json& add_plan(Tenant& tenant, const std::string& group_id, const std::string& title) {
  const auto id = new_planner_id(tenant);
  return tenant.state<PlannerStore>().plans.add(
      {{"@odata.etag", etag(id)},
       {"id", id},
       {"title", title},
       {"owner", group_id},
       {"createdDateTime", k_created},
       {"container",
        {{"containerId", group_id},
         {"type", "group"},
         {"url", "https://graph.microsoft.com/v1.0/groups/" + group_id}}}});
}

nlohmann::json& add_bucket(Tenant& tenant, const std::string& plan_id, const std::string& name) {
  const auto id = new_planner_id(tenant);
  auto& store = tenant.state<PlannerStore>();
  return store.buckets.add({{"@odata.etag", etag(id)},
                            {"id", id},
                            {"name", name},
                            {"planId", plan_id},
                            {"orderHint", "8585" + std::to_string(store.buckets.size())}});
}

nlohmann::json& add_task(Tenant& tenant, const std::string& plan_id, const std::string& bucket_id,
                         const std::string& title, const nlohmann::json& extra) {
  const auto id = new_planner_id(tenant);
  nlohmann::json task = {{"@odata.etag", etag(id)},
                         {"id", id},
                         {"planId", plan_id},
                         {"bucketId", bucket_id},
                         {"title", title},
                         {"orderHint", "8585"},
                         {"assigneePriority", ""},
                         {"percentComplete", 0},
                         {"priority", 5},
                         {"startDateTime", nullptr},
                         {"createdDateTime", k_created},
                         {"dueDateTime", nullptr},
                         {"completedDateTime", nullptr},
                         {"hasDescription", false},
                         {"previewType", "automatic"},
                         {"referenceCount", 0},
                         {"checklistItemCount", 0},
                         {"activeChecklistItemCount", 0},
                         {"conversationThreadId", nullptr},
                         {"appliedCategories", nlohmann::json::object()},
                         {"assignments", nlohmann::json::object()}};
  task.update(extra);
  auto& store = tenant.state<PlannerStore>();
  store.details[id] = {{"@odata.etag", etag(id)},
                       {"id", id},
                       {"description", ""},
                       {"previewType", "automatic"},
                       {"references", nlohmann::json::object()},
                       {"checklist", nlohmann::json::object()}};
  return store.tasks.add(std::move(task));
}

namespace {

std::vector<nlohmann::json> with_member(const Collection& objects, const std::string& name,
                                        const std::string& value) {
  std::vector<nlohmann::json> found;
  for (const auto& object : objects.items()) {
    if (object.value(name, "") == value) found.push_back(object);
  }
  return found;
}

const nlohmann::json* find_or_answer(Call& call, Collection& objects, const std::string& id,
                                     const std::string& kind) {
  if (const auto* found = objects.find(id)) return found;
  call.reply_error(404, "NotFound", "The requested " + kind + " was not found.");
  return nullptr;
}

void list_assigned_tasks(FakeCloud& cloud, Call& call, const std::string& user_id) {
  std::vector<nlohmann::json> found;
  for (const auto& task : call.tenant().state<PlannerStore>().tasks.items()) {
    if (task["assignments"].is_object() && task["assignments"].contains(user_id)) {
      found.push_back(task);
    }
  }
  call.reply_json(200, cloud.page_of(call, found));
}

}  // namespace

void add_planner_routes(FakeCloud& cloud) {
  auto& graph = cloud.graph();
  graph.route("GET", R"(/v1\.0/groups/([^/]+)/planner/plans)", [&cloud](Call& call) {
    if (!require_group(call, call.param(1))) return;
    const auto& plans = call.tenant().state<PlannerStore>().plans;
    std::vector<nlohmann::json> found;
    for (const auto& plan : plans.items()) {
      if (plan["container"]["containerId"] == call.param(1)) found.push_back(plan);
    }
    call.reply_json(200, cloud.page_of(call, found));
  });
  graph.route("GET", R"(/v1\.0/planner/plans/([^/]+))", [](Call& call) {
    auto& store = call.tenant().state<PlannerStore>();
    if (const auto* plan = find_or_answer(call, store.plans, call.param(1), "plan")) {
      call.reply_json(200, *plan);
    }
  });
  graph.route("GET", R"(/v1\.0/planner/plans/([^/]+)/(buckets|tasks))", [&cloud](Call& call) {
    auto& store = call.tenant().state<PlannerStore>();
    if (find_or_answer(call, store.plans, call.param(1), "plan") == nullptr) return;
    const bool buckets = call.param(2) == "buckets";
    call.reply_json(200, cloud.page_of(call, with_member(buckets ? store.buckets : store.tasks,
                                                         "planId", call.param(1))));
  });
  graph.route("GET", R"(/v1\.0/planner/buckets/([^/]+))", [](Call& call) {
    auto& store = call.tenant().state<PlannerStore>();
    if (const auto* bucket = find_or_answer(call, store.buckets, call.param(1), "bucket")) {
      call.reply_json(200, *bucket);
    }
  });
  graph.route("GET", R"(/v1\.0/planner/buckets/([^/]+)/tasks)", [&cloud](Call& call) {
    auto& store = call.tenant().state<PlannerStore>();
    if (find_or_answer(call, store.buckets, call.param(1), "bucket") == nullptr) return;
    call.reply_json(200, cloud.page_of(call, with_member(store.tasks, "bucketId", call.param(1))));
  });
  graph.route("GET", R"(/v1\.0/planner/tasks/([^/]+))", [](Call& call) {
    auto& store = call.tenant().state<PlannerStore>();
    if (const auto* task = find_or_answer(call, store.tasks, call.param(1), "task")) {
      call.reply_json(200, *task);
    }
  });
  graph.route("GET", R"(/v1\.0/planner/tasks/([^/]+)/details)", [](Call& call) {
    auto& store = call.tenant().state<PlannerStore>();
    if (find_or_answer(call, store.tasks, call.param(1), "task") == nullptr) return;
    call.reply_json(200, store.details[call.param(1)]);
  });
  graph.route("GET", R"(/v1\.0/me/planner/tasks)", [&cloud](Call& call) {
    if (const auto user = me(call))
      list_assigned_tasks(cloud, call, (*user)["id"].get<std::string>());
  });
  graph.route("GET", R"(/v1\.0/users/([^/]+)/planner/tasks)",
              [&cloud](Call& call) { list_assigned_tasks(cloud, call, call.param(1)); });
}

}  // namespace halvora::fake
