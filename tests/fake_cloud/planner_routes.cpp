// Planner as Graph serves it: the plans of a group, a plan with its buckets and tasks, a bucket's
// tasks, a task with its details, and the tasks assigned to a user; plans, buckets and tasks
// created, and task details updated under their etag, with the service's refusals.
#include <algorithm>
#include <regex>

#include "fake_cloud.hpp"
#include "group_store.hpp"
#include "outlook_owner.hpp"
#include "planner_store.hpp"
#include "routes.hpp"
#include "user_store.hpp"

namespace halvora::fake {

namespace {

// Plans, buckets and tasks draw their numbers from the same `next`, so no two of them share an id.
struct PlannerIds {
  std::uint64_t next = 1;
  std::uint64_t version = 1;  // bumped by every update, so each etag is new
};

// Creation and completion carry this fixed time whatever the cloud's clock says, while updates of
// task details stamp their entries from the clock.
constexpr const char* k_created = "2024-03-01T10:00:00Z";

nlohmann::json etag(const std::string& id) { return "W/\"JzEtUGxhbm5lck" + id.substr(0, 8) + "\""; }

}  // namespace

std::string new_planner_id(Tenant& tenant) {
  static constexpr char k_digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string digits;
  // The number is written in base 64, highest digit first: 1 gives "B", 64 gives "BA" and 65 gives
  // "BB".
  for (auto n = tenant.state<PlannerIds>().next++; n > 0; n /= 64) {
    digits.insert(digits.begin(), k_digits[n % 64]);
  }
  // 'A' is the digit zero, so the padding does not change the number and every id has 12 + 16 = 28
  // characters. A 64-bit number needs at most 11 digits, so the subtraction cannot go below zero.
  return "xqQg5FS2LkCp" + std::string(16 - digits.size(), 'A') + digits;
}

// The group is not looked up here: create_plan has done so through container_group, and a test
// that calls this directly answers for it itself. The plan listing of a group goes by
// "containerId", not by "owner".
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
  // The hint ends in the number of buckets the store held before, across all plans: "85850" for
  // the first, "85851" for the second. create_bucket replaces it with a hint that fits the plan.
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
  // Top-level members of `extra` win over the defaults, and nested objects are replaced whole. An
  // "id" in it would part the task from its details, which are stored under the new id below;
  // create_task refuses a body that has one.
  task.update(extra);
  auto& store = tenant.state<PlannerStore>();
  // The details are made together with the task, so update_details has an etag to compare from the
  // start.
  store.details[id] = {{"@odata.etag", etag(id)},
                       {"id", id},
                       {"description", ""},
                       {"previewType", "automatic"},
                       {"references", nlohmann::json::object()},
                       {"checklist", nlohmann::json::object()}};
  return store.tasks.add(std::move(task));
}

// Declared ahead because add_planner_routes calls it, while its definition follows the handlers it
// registers.
void add_planner_write_routes(FakeCloud& cloud);

namespace {

// Gives copies, so changing a result leaves the store as it was. An object without the member is
// treated as holding "".
std::vector<nlohmann::json> with_member(const Collection& objects, const std::string& name,
                                        const std::string& value) {
  std::vector<nlohmann::json> found;
  for (const auto& object : objects.items()) {
    if (object.value(name, "") == value) found.push_back(object);
  }
  return found;
}

// A null result means that the 404 has been sent, so the caller returns without another reply.
const nlohmann::json* find_or_answer(Call& call, Collection& objects, const std::string& id,
                                     const std::string& kind) {
  if (const auto* found = objects.find(id)) return found;
  call.reply_error(404, "NotFound", "The requested " + kind + " was not found.");
  return nullptr;
}

void list_assigned_tasks(FakeCloud& cloud, Call& call, const std::string& user_id) {
  std::vector<nlohmann::json> found;
  for (const auto& task : call.tenant().state<PlannerStore>().tasks.items()) {
    // Assignments are keyed by user id, so the key alone decides. add_task gives each task this
    // member, which [] on a const object needs to be present. The user is not looked up, so an
    // unknown id gets an empty page.
    if (task["assignments"].is_object() && task["assignments"].contains(user_id)) {
      found.push_back(task);
    }
  }
  call.reply_json(200, cloud.page_of(call, found));
}

}  // namespace

// The handlers that page their results keep a reference to the cloud, so it has to outlive the
// routes.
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
    // The plan is looked up first so that an unknown one gives 404, while a known one without
    // buckets or tasks gives an empty page.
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
    // This check also protects the store: [] below would add an entry for an id that has none.
    if (find_or_answer(call, store.tasks, call.param(1), "task") == nullptr) return;
    call.reply_json(200, store.details[call.param(1)]);
  });
  graph.route("GET", R"(/v1\.0/me/planner/tasks)", [&cloud](Call& call) {
    if (const auto user = me(call))
      list_assigned_tasks(cloud, call, (*user)["id"].get<std::string>());
  });
  graph.route("GET", R"(/v1\.0/users/([^/]+)/planner/tasks)",
              [&cloud](Call& call) { list_assigned_tasks(cloud, call, call.param(1)); });
  add_planner_write_routes(cloud);
}

namespace {

// Members that the service computes; a create or update that sends one is refused.
bool refuse_read_only(Call& call, const nlohmann::json& body,
                      std::initializer_list<const char*> read_only) {
  // Presence alone counts, so a null value is refused as well. The answer names the first match in
  // the order of the list, not of the body.
  for (const char* name : read_only) {
    if (body.contains(name)) {
      call.reply_error(400, "BadRequest",
                       std::string("The property '") + name + "' is read-only and cannot be set.");
      return true;
    }
  }
  return false;
}

// Order hints are compared by the ordinal of their characters; a client asks for a place with
// "{previous hint} {next hint}!", either side empty for an end of the list, and the service
// answers with a hint of its own between the two. Hints made here use "!" to "~" only, so the
// last space of a request separates the two sides.
std::string hint_between(const std::string& previous, const std::string& next) {
  constexpr int k_low = 32;    // below every character of a hint
  constexpr int k_high = 127;  // above every character of a hint
  std::string hint;
  bool bounded = !next.empty();
  // The hint is built one character at a time and ends at the first position with room between the
  // two sides; 64 characters is the limit.
  for (std::size_t i = 0; i < 64; ++i) {
    // Past its end `previous` counts as 32, so everything that extends it sorts after it. A
    // missing, finished or no longer binding `next` counts as 127. With both sides empty the
    // result is (32 + 127) / 2 = 79, the hint "O".
    const int low = i < previous.size() ? static_cast<unsigned char>(previous[i]) : k_low;
    const int high = bounded && i < next.size() ? static_cast<unsigned char>(next[i]) : k_high;
    // A shared start is copied and the next position decides: "AB" and "AD" give "AC".
    if (low == high) {
      hint.push_back(static_cast<char>(low));
      continue;
    }
    // After "O" with an open end this is (79 + 127) / 2 = 103, the hint "g"; between "O" and "g"
    // it is 91, the hint "[".
    const int middle = (low + high) / 2;
    if (middle > low && middle < high && middle > k_low) {
      hint.push_back(static_cast<char>(middle));
      return hint;
    }
    // Neighbouring characters leave no room, so the lower one is kept and the search goes on one
    // position further. 32 itself must not appear in a hint, since a space separates the two sides
    // of a request, so '!' is written in its place.
    hint.push_back(static_cast<char>(low > k_low ? low : '!'));
    // Once a real character of `previous` is kept below that of `next`, whatever follows stays
    // below `next`: "A" and "B" give "AO". When `previous` has run out, '!' equals the character
    // of `next`, which therefore still binds: "" and "!A" give "!0".
    if (low > k_low) bounded = false;
  }
  return hint;
}

std::string placed_hint(const nlohmann::json& requested, const std::string& last_hint) {
  // A request without a hint, or with one that is not a string, goes behind the last of its list.
  if (!requested.is_string()) return hint_between(last_hint, "");
  auto text = requested.get<std::string>();
  // Only text ending in "!" asks for a place; other text, even an empty one, is kept unchanged as
  // a finished hint.
  if (text.empty() || text.back() != '!') return text;
  text.pop_back();
  const auto space = text.rfind(' ');
  if (space == std::string::npos) return hint_between(last_hint, "");
  // "O g!" gives the sides "O" and "g", "O !" leaves the end open, and " !" leaves both sides open
  // and gives "O" whatever the list holds.
  return hint_between(text.substr(0, space), text.substr(space + 1));
}

// The largest order hint among `objects`, so a create without a hint goes to the end.
std::string last_hint(const std::vector<nlohmann::json>& objects) {
  std::string last;
  // Strings compare by their characters, the same order that hints use. An empty list gives "",
  // which hint_between reads as an open start.
  for (const auto& object : objects) last = std::max(last, object.value("orderHint", ""));
  return last;
}

// The version number makes each etag new, since the part taken from the id is the same at every
// update of a task. The first update in a tenant ends in "-1".
nlohmann::json new_etag(Tenant& tenant, const std::string& id) {
  return "W/\"JzEtUGxhbm5lck" + id.substr(0, 8) + "-" +
         std::to_string(tenant.state<PlannerIds>().version++) + "\"";
}

// The group that a plan's container names ({"url": ".../v1.0/groups/{id}"}), or its "owner";
// nothing, and the call answered, when neither names a group of the tenant.
std::optional<std::string> container_group(Call& call, const nlohmann::json& body) {
  std::string group_id;
  // A container decides alone: when it is present but unusable, the request is refused even if
  // "owner" names a good group.
  if (body.contains("container")) {
    static const std::regex k_url(R"(^https?://[^/]+/v1\.0/groups/([^/?#]+)$)");
    // A container that is no object, or whose url is missing or no string, becomes "", which the
    // pattern refuses, so get() is not reached with a wrong type.
    const auto url = body["container"].is_object()
                         ? body["container"].value("url", nlohmann::json()).is_string()
                               ? body["container"]["url"].get<std::string>()
                               : std::string()
                         : std::string();
    // The matches point into `url`, which therefore has to stay alive until the id has been read.
    std::smatch parts;
    if (!std::regex_match(url, parts, k_url)) {
      call.reply_error(400, "BadRequest", "The plan container is not a supported resource.");
      return std::nullopt;
    }
    // The id is decoded because require_group looks it up in its plain form.
    group_id = percent_decode(parts[1].str());
  } else if (body.value("owner", nlohmann::json()).is_string()) {
    group_id = body["owner"].get<std::string>();
  } else {
    call.reply_error(400, "BadRequest", "A plan needs a container.");
    return std::nullopt;
  }
  if (!require_group(call, group_id)) return std::nullopt;
  return group_id;
}

// A plan in a group that Planner can use: not one still being provisioned after its creation,
// and, for a signed-in user, one of the user's groups.
bool group_open_to_caller(FakeCloud& cloud, Call& call, const std::string& group_id) {
  auto& groups = call.tenant().state<GroupStore>();
  const auto usable = groups.usable_from.find(group_id);
  // A group without an entry is ready. One with an entry is refused until the clock, cut to whole
  // seconds, reaches its time, and that very second is already open.
  if (usable != groups.usable_from.end() &&
      std::chrono::floor<std::chrono::seconds>(cloud.clock().system_now()) < usable->second) {
    call.reply_error(404, "NotFound", "The requested item is not found.");
    return false;
  }
  // Only signed-in users have to be members; an application token passes once the group is ready.
  if (call.token_kind() == TokenKind::delegated) {
    const auto user_id = signed_in_user(call.tenant())["id"].get<std::string>();
    const auto& members = groups.members[group_id];
    if (std::ranges::find(members, user_id) == members.end()) {
      call.reply_error(403, "Forbidden",
                       "You do not have the required permissions to access this item.");
      return false;
    }
  }
  return true;
}

void create_plan(FakeCloud& cloud, Call& call) {
  const auto body = call.json_body();
  // value() gives null for a missing title, so one test covers both a missing title and one of the
  // wrong type. The object test has to come first because value() throws on anything but an
  // object. The other create handlers rely on the same order.
  if (!body.is_object() || !body.value("title", nlohmann::json()).is_string()) {
    call.reply_error(400, "BadRequest", "A plan needs a title.");
    return;
  }
  if (refuse_read_only(call, body, {"id", "createdDateTime", "createdBy"})) return;
  const auto group_id = container_group(call, body);
  // Whichever helper fails has answered the call. The order matters too, since the second one
  // reads the group id that the first one found.
  if (!group_id || !group_open_to_caller(cloud, call, *group_id)) return;
  // Only the group and the title are passed on, so other members of the request are not stored.
  call.reply_json(201, add_plan(call.tenant(), *group_id, body["title"].get<std::string>()));
}

void create_bucket(Call& call) {
  const auto body = call.json_body();
  if (!body.is_object() || !body.value("name", nlohmann::json()).is_string() ||
      !body.value("planId", nlohmann::json()).is_string()) {
    call.reply_error(400, "BadRequest", "A bucket needs a name and a planId.");
    return;
  }
  if (refuse_read_only(call, body, {"id"})) return;
  auto& store = call.tenant().state<PlannerStore>();
  const auto plan_id = body["planId"].get<std::string>();
  if (find_or_answer(call, store.plans, plan_id, "plan") == nullptr) return;
  // Worked out before the bucket is added, so that the new bucket's own default hint does not
  // count as the last one. Only buckets of the same plan matter: the first gets "O" when it asks
  // for no place, the next one "g".
  const auto hint = placed_hint(body.value("orderHint", nlohmann::json()),
                                last_hint(with_member(store.buckets, "planId", plan_id)));
  auto& bucket = add_bucket(call.tenant(), plan_id, body["name"].get<std::string>());
  // The reference points at the stored bucket, so this changes both what is kept and what is
  // answered.
  bucket["orderHint"] = hint;
  call.reply_json(201, bucket);
}

// Assignments name users of the tenant, each with its "@odata.type" and an order hint.
bool valid_assignments(Call& call, const nlohmann::json& assignments) {
  // Sends no reply of its own, unlike the other checks here; create_task answers with the 400. An
  // empty object is valid and assigns nobody.
  if (!assignments.is_object()) return false;
  for (const auto& [user_id, assignment] : assignments.items()) {
    if (call.tenant().collection("users").find(user_id) == nullptr || !assignment.is_object() ||
        assignment.value("@odata.type", "") != "#microsoft.graph.plannerAssignment" ||
        !assignment.value("orderHint", nlohmann::json()).is_string()) {
      return false;
    }
  }
  return true;
}

void create_task(Call& call) {
  const auto body = call.json_body();
  if (!body.is_object() || !body.value("title", nlohmann::json()).is_string() ||
      !body.value("planId", nlohmann::json()).is_string()) {
    call.reply_error(400, "BadRequest", "A task needs a title and a planId.");
    return;
  }
  if (refuse_read_only(
          call, body,
          {"id", "createdDateTime", "createdBy", "completedDateTime", "completedBy",
           "hasDescription", "referenceCount", "checklistItemCount", "activeChecklistItemCount"})) {
    return;
  }
  auto& store = call.tenant().state<PlannerStore>();
  const auto plan_id = body["planId"].get<std::string>();
  if (find_or_answer(call, store.plans, plan_id, "plan") == nullptr) return;
  const auto bucket_id = body.value("bucketId", "");
  // A missing or empty bucket id is allowed and makes a task outside any bucket. A given one has
  // to name a bucket of this plan, and an unknown bucket gets the same answer as one of another
  // plan.
  if (!bucket_id.empty()) {
    const auto* bucket = store.buckets.find(bucket_id);
    if (bucket == nullptr || (*bucket)["planId"] != plan_id) {
      call.reply_error(400, "BadRequest", "The bucket does not belong to the plan.");
      return;
    }
  }
  if (body.contains("assignments") && !valid_assignments(call, body["assignments"])) {
    call.reply_error(400, "BadRequest", "An assignment is not valid.");
    return;
  }
  // An absent number passes because add_task supplies a default. Both ends of the range are
  // allowed, and a fraction is refused even when it is whole, such as 5.0.
  const auto number_in = [&](const char* name, int high) {
    return !body.contains(name) || (body[name].is_number_integer() && body[name].get<int>() >= 0 &&
                                    body[name].get<int>() <= high);
  };
  if (!number_in("priority", 10) || !number_in("percentComplete", 100)) {
    call.reply_error(400, "BadRequest", "A number of the task is out of its range.");
    return;
  }
  // The whole body goes along and is laid over the defaults of add_task, so members that were not
  // checked above are stored as sent.
  nlohmann::json extra = body;
  std::vector<nlohmann::json> siblings;
  // Order hints count within one bucket of the plan, and the tasks without a bucket form a list of
  // their own.
  for (const auto& task : with_member(store.tasks, "planId", plan_id)) {
    if (task.value("bucketId", "") == bucket_id) siblings.push_back(task);
  }
  // This replaces the raw request text such as "O g!", which would otherwise be stored as the
  // hint. It is computed before the task joins its siblings.
  extra["orderHint"] = placed_hint(body.value("orderHint", nlohmann::json()), last_hint(siblings));
  // The client may not send the completion time itself, so it is derived here: 100 percent sets
  // it, while 99 leaves the null that add_task writes.
  if (body.value("percentComplete", 0) == 100) extra["completedDateTime"] = k_created;
  call.reply_json(
      201, add_task(call.tenant(), plan_id, bucket_id, body["title"].get<std::string>(), extra));
}

// Checklist items and references are open types keyed by the client: an object adds or
// changes one (only its writable members), null removes it.
bool merge_open_type(Call& call, nlohmann::json& stored, const nlohmann::json& changes,
                     std::initializer_list<const char*> read_only, const char* type,
                     const std::string& now) {
  // Works on `stored` directly, and entries handled before a bad one stay changed when it returns
  // false. The caller therefore passes a copy that it can drop; the call has been answered by
  // then.
  if (!changes.is_object()) {
    call.reply_error(400, "BadRequest", std::string("The ") + type + " must be an object.");
    return false;
  }
  for (const auto& [key, change] : changes.items()) {
    if (change.is_null()) {
      // Removing a key that is not there does nothing, so repeating a removal is no error.
      stored.erase(key);
      continue;
    }
    if (!change.is_object()) {
      call.reply_error(400, "BadRequest", "An entry must be an object.");
      return false;
    }
    if (refuse_read_only(call, change, read_only)) return false;
    // For a new key [] makes a null entry, which the next step turns into an object with its type.
    // An existing entry keeps the members the change leaves out: sending only "isChecked" does not
    // lose the title.
    auto& entry = stored[key];
    if (!entry.is_object()) entry = {{"@odata.type", std::string("#microsoft.graph.") + type}};
    for (const auto& [name, value] : change.items()) entry[name] = value;
    entry["lastModifiedDateTime"] = now;
  }
  return true;
}

void update_details(FakeCloud& cloud, Call& call, const std::string& task_id) {
  auto& store = call.tenant().state<PlannerStore>();
  auto* task = store.tasks.find(task_id);
  if (task == nullptr) {
    call.reply_error(404, "NotFound", "The requested task was not found.");
    return;
  }
  // This refers to the stored details, which stay untouched until all parts of the request have
  // been accepted.
  auto& details = store.details[task_id];
  const auto if_match = call.request().get_header_value("If-Match");
  // The header has to equal the etag of the details, not of the task, character for character, so
  // "*" does not match. After an update the earlier etag is refused, and a client with an outdated
  // copy cannot overwrite newer details.
  if (if_match.empty() || if_match != details.value("@odata.etag", "")) {
    call.reply_error(412, "PreconditionFailed",
                     if_match.empty() ? "The If-Match header is required."
                                      : "The etag does not match the current version.");
    return;
  }
  const auto body = call.json_body();
  if (!body.is_object()) {
    call.reply_error(400, "BadRequest", "The update must be an object.");
    return;
  }
  if (refuse_read_only(call, body, {"id", "@odata.etag"})) return;
  // All changes go into a copy, so a request with a good description and a bad checklist changes
  // neither.
  auto updated = details;
  // Read once, so all entries changed by one request carry the same time.
  const auto now = utc_now(cloud.clock());
  if (body.contains("description")) {
    if (!body["description"].is_string()) {
      call.reply_error(400, "BadRequest", "The description must be text.");
      return;
    }
    updated["description"] = body["description"];
  }
  if (body.contains("previewType")) updated["previewType"] = body["previewType"];
  if (body.contains("checklist") &&
      !merge_open_type(call, updated["checklist"], body["checklist"],
                       {"lastModifiedBy", "lastModifiedDateTime"}, "plannerChecklistItem", now)) {
    return;
  }
  if (body.contains("references") &&
      !merge_open_type(call, updated["references"], body["references"],
                       {"lastModifiedBy", "lastModifiedDateTime"}, "plannerExternalReference",
                       now)) {
    return;
  }
  // Taken only after the last check, so a refused request leaves the etag valid. An empty object
  // still counts as an update and gets a new one.
  updated["@odata.etag"] = new_etag(call.tenant(), task_id);
  details = std::move(updated);
  // The task's counters are recomputed from the full merged details, not adjusted by the change,
  // so removed and repeated entries need no special care. An item without "isChecked" counts as
  // active: of two items with one checked, the counts are 2 and 1.
  std::size_t active = 0;
  for (const auto& [key, item] : details["checklist"].items()) {
    if (!item.value("isChecked", false)) ++active;
  }
  (*task)["hasDescription"] = !details["description"].get<std::string>().empty();
  (*task)["checklistItemCount"] = details["checklist"].size();
  (*task)["activeChecklistItemCount"] = active;
  (*task)["referenceCount"] = details["references"].size();
  // The answer has no body and no etag is set on it here, so a client reads the details again
  // before its next update.
  call.response().status = 204;
}

}  // namespace

// Plans and details take the cloud for its clock, buckets and tasks need the call alone. Of the
// stored objects only task details have an update route here.
void add_planner_write_routes(FakeCloud& cloud) {
  auto& graph = cloud.graph();
  graph.route("POST", R"(/v1\.0/planner/plans)",
              [&cloud](Call& call) { create_plan(cloud, call); });
  graph.route("POST", R"(/v1\.0/planner/buckets)", [](Call& call) { create_bucket(call); });
  graph.route("POST", R"(/v1\.0/planner/tasks)", [](Call& call) { create_task(call); });
  graph.route("PATCH", R"(/v1\.0/planner/tasks/([^/]+)/details)",
              [&cloud](Call& call) { update_details(cloud, call, call.param(1)); });
}

}  // namespace halvora::fake
