#include <algorithm>

#include "halvora/base/ascii.hpp"
#include "halvora/base/json_args.hpp"

#include "directory_query.hpp"
#include "extended_properties.hpp"
#include "fake_cloud.hpp"
#include "group_store.hpp"
#include "odata_query.hpp"
#include "outlook_owner.hpp"
#include "routes.hpp"
#include "user_store.hpp"

namespace halvora::fake {

nlohmann::json& add_group(Tenant& tenant, GroupKind kind, const std::string& display_name,
                          const std::string& mail_nickname, const nlohmann::json& extra) {
  const bool mail_enabled = kind != GroupKind::security;
  const bool security_enabled =
      kind == GroupKind::security || kind == GroupKind::mail_enabled_security;
  nlohmann::json group = {
      {"id", new_directory_id(tenant)},
      {"displayName", display_name},
      {"description", nullptr},
      {"mail", mail_enabled ? nlohmann::json(mail_nickname + "@" + tenant.id()) : nlohmann::json()},
      {"mailNickname", mail_nickname},
      {"mailEnabled", mail_enabled},
      {"securityEnabled", security_enabled},
      {"groupTypes", kind == GroupKind::microsoft365 ? nlohmann::json::array({"Unified"})
                                                     : nlohmann::json::array()},
      {"visibility",
       kind == GroupKind::microsoft365 ? nlohmann::json("Private") : nlohmann::json()},
      {"resourceProvisioningOptions", nlohmann::json::array()},
      {"createdDateTime", "2024-01-15T09:30:00Z"}};
  group.update(extra);
  return tenant.collection("groups").add(std::move(group));
}

void add_group_member(Tenant& tenant, const std::string& group_id, const std::string& user_id) {
  tenant.state<GroupStore>().members[group_id].push_back(user_id);
}

void add_group_owner(Tenant& tenant, const std::string& group_id, const std::string& user_id) {
  tenant.state<GroupStore>().owners[group_id].push_back(user_id);
}

GroupThread& GroupStore::add_thread(Tenant& tenant, const std::string& group_id, std::string topic,
                                    Seconds last_delivered) {
  auto& list = threads[group_id];
  list.push_back({new_outlook_id(tenant, "thread"), std::move(topic), last_delivered, {}});
  return list.back();
}

namespace {

void reply_bad_filter(Call& call) {
  call.reply_error(400, "BadRequest", "Invalid filter clause: " + call.query("$filter"));
}

// The users that `ids` name, as directory objects, in order; ids that name no user are left out.
std::vector<nlohmann::json> directory_objects(Tenant& tenant, const std::vector<std::string>& ids) {
  std::vector<nlohmann::json> objects;
  for (const auto& id : ids) {
    if (const auto* user = tenant.collection("users").find(id)) {
      nlohmann::json object = {{"@odata.type", "#microsoft.graph.user"}};
      object.update(*user);
      objects.push_back(std::move(object));
    }
  }
  return objects;
}

nlohmann::json thread_json(const GroupThread& thread) {
  return {{"id", thread.id},
          {"topic", thread.topic},
          {"lastDeliveredDateTime", format_utc(thread.last_delivered)},
          {"hasAttachments", false}};
}

void list_threads(FakeCloud& cloud, Call& call, const std::string& group_id) {
  std::vector<FilterClause> clauses;
  if (!call.query("$filter").empty()) {
    auto parsed = parse_filter(call.query("$filter"));
    if (!parsed) return reply_bad_filter(call);
    clauses = std::move(*parsed);
  }
  std::vector<nlohmann::json> items;
  for (const auto& thread : call.tenant().state<GroupStore>().threads[group_id]) {
    bool kept = true;
    for (const auto& clause : clauses) {
      const auto bound = parse_date_time(clause.value);
      if (clause.property != "lastDeliveredDateTime" || clause.quoted || !bound) {
        return reply_bad_filter(call);
      }
      kept = kept && compare(thread.last_delivered, clause.op, *bound);
    }
    if (kept) items.push_back(select_members(thread_json(thread), call.query("$select")));
  }
  call.reply_json(200, cloud.page_of(call, items, 10));
}

// A thread of the group; nothing (and the call answered) when there is no such thread.
GroupThread* find_thread(Call& call, const std::string& group_id, const std::string& thread_id) {
  auto& threads = call.tenant().state<GroupStore>().threads[group_id];
  const auto thread = std::find_if(threads.begin(), threads.end(),
                                   [&](const GroupThread& t) { return t.id == thread_id; });
  if (thread != threads.end()) return &*thread;
  call.reply_error(404, "ErrorItemNotFound", "The specified object was not found in the store.");
  return nullptr;
}

void list_posts(FakeCloud& cloud, Call& call, const std::string& group_id,
                const std::string& thread_id) {
  const auto* thread = find_thread(call, group_id, thread_id);
  if (thread == nullptr) return;
  auto posts = thread->posts;
  const auto order = call.query("$orderby");
  if (order == "createdDateTime asc" || order == "createdDateTime") {
    std::stable_sort(posts.begin(), posts.end(), [](const auto& a, const auto& b) {
      return base::string_member(a, "createdDateTime") < base::string_member(b, "createdDateTime");
    });
  } else if (!order.empty()) {
    call.reply_error(400, "BadRequest", "The fake cloud does not order posts by " + order);
    return;
  }
  for (auto& post : posts) {
    auto stored = std::move(post);
    if (const auto refused = show_item(call, stored, post)) return refuse(call, *refused);
  }
  call.reply_json(200, cloud.page_of(call, posts, 10));
}

// Whether a post of a request has what the service needs: a body with text content.
bool valid_post(const nlohmann::json& post) {
  return post.is_object() && post.contains("body") && post["body"].is_object() &&
         post["body"].value("content", nlohmann::json()).is_string();
}

// The posts of a request as they are stored, written by the signed-in user now, their extended
// properties kept apart; nothing (and the call answered) when one of them is refused.
std::optional<std::vector<nlohmann::json>> new_posts(FakeCloud& cloud, Call& call,
                                                     const nlohmann::json& requested) {
  const auto now = format_utc(std::chrono::floor<std::chrono::seconds>(cloud.clock().system_now()));
  const nlohmann::json user = {
      {"emailAddress", {{"name", "Signed-in user"}, {"address", "member@" + call.tenant().id()}}}};
  std::vector<nlohmann::json> posts;
  std::vector<ExtendedProperties> extended(requested.size());
  for (std::size_t i = 0; i < requested.size(); ++i) {
    if (const auto refused = read_extended_properties(requested[i], extended[i])) {
      refuse(call, *refused);
      return std::nullopt;
    }
  }
  auto& store = call.tenant().state<ExtendedPropertyStore>().items;
  for (std::size_t i = 0; i < requested.size(); ++i) {
    posts.push_back({{"id", new_outlook_id(call.tenant(), "post")},
                     {"body", requested[i]["body"]},
                     {"createdDateTime", now},
                     {"sender", user},
                     {"from", user}});
    store[posts.back()["id"].get<std::string>()] = std::move(extended[i]);
  }
  return posts;
}

void create_conversation(FakeCloud& cloud, Call& call, const std::string& group_id) {
  const auto body = call.json_body();
  const auto valid_thread = [&](const nlohmann::json& thread) {
    return thread.is_object() && thread.contains("posts") && thread["posts"].is_array() &&
           !thread["posts"].empty() &&
           std::all_of(thread["posts"].begin(), thread["posts"].end(), valid_post);
  };
  if (!body.is_object() || !body.value("topic", nlohmann::json()).is_string() ||
      !body.value("threads", nlohmann::json()).is_array() || body["threads"].empty() ||
      !std::all_of(body["threads"].begin(), body["threads"].end(), valid_thread)) {
    call.reply_error(400, "ErrorInvalidRequest", "A conversation needs a topic and posts.");
    return;
  }
  const auto now = std::chrono::floor<std::chrono::seconds>(cloud.clock().system_now());
  nlohmann::json answer = {{"id", new_outlook_id(call.tenant(), "conversation")},
                           {"threads", nlohmann::json::array()}};
  for (const auto& requested : body["threads"]) {
    auto posts = new_posts(cloud, call, requested["posts"]);
    if (!posts) return;
    auto& thread = call.tenant().state<GroupStore>().add_thread(
        call.tenant(), group_id, body["topic"].get<std::string>(), now);
    thread.posts = std::move(*posts);
    answer["threads"].push_back({{"id", thread.id}});
  }
  call.reply_json(201, answer);
}

// POST .../threads/{id}/reply: the post goes to the end of the thread; 202 without a body.
void reply_to_thread(FakeCloud& cloud, Call& call, const std::string& group_id,
                     const std::string& thread_id) {
  auto* thread = find_thread(call, group_id, thread_id);
  if (thread == nullptr) return;
  const auto body = call.json_body();
  if (!body.is_object() || !valid_post(body.value("post", nlohmann::json()))) {
    call.reply_error(400, "ErrorInvalidRequest", "A reply needs a post with a body.");
    return;
  }
  auto posts = new_posts(cloud, call, nlohmann::json::array({body["post"]}));
  if (!posts) return;
  thread->posts.push_back(std::move(posts->front()));
  thread->last_delivered = std::chrono::floor<std::chrono::seconds>(cloud.clock().system_now());
  call.response().status = 202;
}

}  // namespace

void add_group_routes(FakeCloud& cloud) {
  auto& graph = cloud.graph();
  graph.route("GET", R"(/v1\.0/groups)", [&cloud](Call& call) {
    reply_directory_listing(cloud, call, call.tenant().collection("groups").items());
  });
  graph.route("GET", R"(/v1\.0/groups/([^/]+))", [](Call& call) {
    if (!require_group(call, call.param(1))) return;
    call.reply_json(200, select_members(*call.tenant().collection("groups").find(call.param(1)),
                                        call.query("$select")));
  });
  graph.route("GET", R"(/v1\.0/groups/([^/]+)/(members|owners))", [&cloud](Call& call) {
    if (!require_group(call, call.param(1))) return;
    auto& store = call.tenant().state<GroupStore>();
    const auto& ids =
        call.param(2) == "members" ? store.members[call.param(1)] : store.owners[call.param(1)];
    reply_directory_listing(cloud, call, directory_objects(call.tenant(), ids));
  });
  // Conversations answer signed-in users only; the posts of a known thread answer applications
  // too, as the service's permissions say.
  graph.route("GET", R"(/v1\.0/groups/([^/]+)/threads)", [&cloud](Call& call) {
    if (require_delegated(call) && require_group(call, call.param(1))) {
      list_threads(cloud, call, call.param(1));
    }
  });
  graph.route("GET", R"(/v1\.0/groups/([^/]+)/threads/([^/]+)/posts)", [&cloud](Call& call) {
    if (require_group(call, call.param(1))) list_posts(cloud, call, call.param(1), call.param(2));
  });
  graph.route("POST", R"(/v1\.0/groups/([^/]+)/conversations)", [&cloud](Call& call) {
    if (require_delegated(call) && require_group(call, call.param(1))) {
      create_conversation(cloud, call, call.param(1));
    }
  });
  graph.route("POST", R"(/v1\.0/groups/([^/]+)/threads/([^/]+)/reply)", [&cloud](Call& call) {
    if (require_delegated(call) && require_group(call, call.param(1))) {
      reply_to_thread(cloud, call, call.param(1), call.param(2));
    }
  });
}

}  // namespace halvora::fake
