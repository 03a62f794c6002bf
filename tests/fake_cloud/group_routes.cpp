/*
 * Serves the group part of the fake directory: groups, their owners and members, and their
 * conversation threads and posts. Group objects live in the tenant's "groups" collection, while
 * member and owner ids, threads and provisioning times sit beside them in GroupStore, keyed by
 * group id. add_group_routes binds URL patterns to the functions above it, and those either send a
 * result or answer the call with an error and stop. Helpers that return an empty optional or a
 * null pointer have already written the reply, so their callers just return. Tests can fill the
 * same stores directly through the add_ functions.
 */
#include <algorithm>
#include <regex>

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

// The two flags, the mail address and the group types are derived from the kind, so they agree
// with one another unless extra overrides them. A microsoft365 group with nickname "team" gets
// mail "team@" plus the tenant id, mailEnabled true, securityEnabled false and groupTypes
// ["Unified"]. The result refers to the stored object. Owners and members are not set here.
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
  // Merging comes last so that members of extra replace the defaults. A value is replaced whole:
  // an array in extra does not extend the default array.
  group.update(extra);
  return tenant.collection("groups").add(std::move(group));
}

// Appends without looking for the group, the user or an earlier entry, so the caller must pass ids
// that fit. The HTTP path in add_member_reference does make these checks.
void add_group_member(Tenant& tenant, const std::string& group_id, const std::string& user_id) {
  tenant.state<GroupStore>().members[group_id].push_back(user_id);
}

void add_group_owner(Tenant& tenant, const std::string& group_id, const std::string& user_id) {
  tenant.state<GroupStore>().owners[group_id].push_back(user_id);
}

// The thread starts without posts. create_conversation fills them in through the returned
// reference before it adds the next thread.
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

// Posts are left out of the listing form; clients fetch them through the thread's posts route.
nlohmann::json thread_json(const GroupThread& thread) {
  return {{"id", thread.id},
          {"topic", thread.topic},
          {"lastDeliveredDateTime", format_utc(thread.last_delivered)},
          {"hasAttachments", false}};
}

// Clauses of the filter are joined with AND, so a lower and an upper bound on the delivery time
// give a window. Without a filter the clause list is empty and all threads of the group are kept,
// in stored order.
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
      // The delivery time is the one property that can be filtered on, and its bound must be an
      // unquoted date literal. This is tested for a clause even when an earlier one has already
      // ruled the thread out, so an unsupported clause is refused rather than skipped.
      if (clause.property != "lastDeliveredDateTime" || clause.quoted || !bound) {
        return reply_bad_filter(call);
      }
      kept = kept && compare(thread.last_delivered, clause.op, *bound);
    }
    // Filtering works on the stored thread and $select is applied afterwards, so a client can
    // filter by the delivery time without asking for it in the answer.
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
  // Works on a copy, because the sorting and the reshaping below must not alter the stored posts.
  auto posts = thread->posts;
  const auto order = call.query("$orderby");
  if (order == "createdDateTime asc" || order == "createdDateTime") {
    // Time stamps are compared as text, which is also their time order when they share one fixed
    // UTC form such as "2024-01-15T09:30:00Z". Posts of one request carry the same second, and the
    // stable sort keeps those in stored order.
    std::stable_sort(posts.begin(), posts.end(), [](const auto& a, const auto& b) {
      return base::string_member(a, "createdDateTime") < base::string_member(b, "createdDateTime");
    });
  } else if (!order.empty()) {
    call.reply_error(400, "BadRequest", "The fake cloud does not order posts by " + order);
    return;
  }
  for (auto& post : posts) {
    // The post is moved out first so that show_item reads from one object and writes the client's
    // form into the other.
    auto stored = std::move(post);
    if (const auto refused = show_item(call, stored, post)) return refuse(call, *refused);
  }
  call.reply_json(200, cloud.page_of(call, posts, 10));
}

// Whether a post of a request has what the service needs: a body with text content.
bool valid_post(const nlohmann::json& post) {
  // The order of the tests matters: value() throws on anything but an object, and reading a
  // missing key of a const object is not allowed. A missing content becomes null and fails
  // is_string(), while an empty string passes.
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
  // A first pass reads the extended properties of all posts before the second one stores anything.
  // If the third of three posts is refused, nothing of the first two is left in the property
  // store.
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
    // The new post id is the key that links a post to its extended properties. Both loops use the
    // same index, so extended[i] belongs to requested[i].
    store[posts.back()["id"].get<std::string>()] = std::move(extended[i]);
  }
  return posts;
}

// The shape of the whole request is checked first: a string topic, at least one thread, and at
// least one valid post in each thread. The conversation id is handed out in the answer but not
// stored; what remains are the threads, which all take the conversation's topic.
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
    // Posts are built before their thread is added, so a refused post leaves no empty thread
    // behind for its entry.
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
  // The thread is looked up before the body is read, so an unknown thread gives 404 even if the
  // body is malformed too.
  auto* thread = find_thread(call, group_id, thread_id);
  if (thread == nullptr) return;
  const auto body = call.json_body();
  if (!body.is_object() || !valid_post(body.value("post", nlohmann::json()))) {
    call.reply_error(400, "ErrorInvalidRequest", "A reply needs a post with a body.");
    return;
  }
  // The single post is wrapped in an array so that a reply goes through the same checks and gets
  // the same form as the posts of a new conversation.
  auto posts = new_posts(cloud, call, nlohmann::json::array({body["post"]}));
  if (!posts) return;
  thread->posts.push_back(std::move(posts->front()));
  // Moving the delivery time forward lets a later list_threads call with a time filter find the
  // thread that was just answered.
  thread->last_delivered = std::chrono::floor<std::chrono::seconds>(cloud.clock().system_now());
  call.response().status = 202;
}

// The user that a reference names ("{graph}/v1.0/directoryObjects/{id}" or ".../users/{id}");
// nothing, and the call answered with the directory's 400 or 404, otherwise.
std::optional<std::string> referenced_user(Call& call, const nlohmann::json& reference) {
  // Anything but a string becomes empty text, which the pattern cannot match, so it ends in the
  // 400 below.
  const auto text = reference.is_string() ? reference.get<std::string>() : std::string();
  // Scheme and host are not compared with this server, so references with the real service's host
  // work as well. The id may not contain a slash, question mark or hash.
  static const std::regex k_reference(
      R"(^https?://[^/]+/v1\.0/(directoryObjects|users)/([^/?#]+)$)");
  std::smatch parts;
  if (!std::regex_match(text, parts, k_reference)) {
    call.reply_error(400, "Request_BadRequest", "Invalid object identifier '" + text + "'.");
    return std::nullopt;
  }
  // The id is decoded before the lookup: ".../users/a%40b" names the user "a@b". Both URL forms
  // search the users collection, so a directoryObjects reference to a group gives 404.
  auto user_id = percent_decode(parts[2].str());
  if (call.tenant().collection("users").find(user_id) == nullptr) {
    call.reply_error(404, "Request_ResourceNotFound",
                     "Resource '" + user_id +
                         "' does not exist or one of its queried reference-property objects are "
                         "not present.");
    return std::nullopt;
  }
  return user_id;
}

// POST /groups/{id}/members/$ref: {"@odata.id": ".../directoryObjects/{id}"} (or users/{id})
// names an existing user; 204 without a body. A member already there is the directory's 400,
// a reference to no object its 404.
void add_member_reference(Call& call, const std::string& group_id) {
  const auto body = call.json_body();
  // value() throws on anything but an object, so another kind of body is passed on as null and
  // referenced_user answers it with 400.
  const auto user_id =
      referenced_user(call, body.is_object() ? body.value("@odata.id", nlohmann::json()) : nullptr);
  if (!user_id) return;
  auto& members = call.tenant().state<GroupStore>().members[group_id];
  if (std::ranges::find(members, *user_id) != members.end()) {
    call.reply_error(400, "Request_BadRequest",
                     "One or more added object references already exist for the following "
                     "modified properties: 'members'.");
    return;
  }
  members.push_back(*user_id);
  call.response().status = 204;
}

// The users of an "owners@odata.bind" or "members@odata.bind" array, in order; nothing, and the
// call answered, when one of them is refused.
std::optional<std::vector<std::string>> bound_users(Call& call, const nlohmann::json& body,
                                                    const char* name) {
  std::vector<std::string> ids;
  // A missing array is an empty list and not a refusal; the optional keeps the two cases apart for
  // create_group.
  if (!body.contains(name)) return ids;
  if (!body[name].is_array()) {
    call.reply_error(400, "Request_BadRequest", std::string("Invalid value for '") + name + "'.");
    return std::nullopt;
  }
  for (const auto& reference : body[name]) {
    auto id = referenced_user(call, reference);
    if (!id) return std::nullopt;
    // A user named twice in one array is kept once without an error, unlike in
    // add_member_reference, and so counts once towards the limit in create_group.
    if (std::ranges::find(ids, *id) == ids.end()) ids.push_back(std::move(*id));
  }
  return ids;
}

// Whether a mail nickname is one the directory takes: 1 to 64 ASCII characters, none of the
// characters that an address or a list cannot carry.
bool valid_mail_nickname(const std::string& nickname) {
  static constexpr std::string_view k_refused = "@()\\[]\";:<>, ";
  // Bytes above 32 and below 127 are the printable ASCII characters without the space. A UTF-8
  // letter such as "é" consists of bytes from 128 up and is refused, so the size in bytes is also
  // the number of characters.
  return !nickname.empty() && nickname.size() <= 64 && std::ranges::all_of(nickname, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 32 && byte < 127 && k_refused.find(c) == std::string_view::npos;
  });
}

// POST /groups: a group with the required members displayName, mailEnabled, mailNickname and
// securityEnabled, owners and members bound by reference (at most 20 together), a Microsoft 365
// group Public unless "visibility" says otherwise. A signed-in user who binds no owner becomes
// the owner, not a member. The new group is not usable by Planner for a few seconds.
void create_group(FakeCloud& cloud, Call& call) {
  const auto body = call.json_body();
  if (!body.is_object() || !body.value("displayName", nlohmann::json()).is_string() ||
      !body.value("mailEnabled", nlohmann::json()).is_boolean() ||
      !body.value("securityEnabled", nlohmann::json()).is_boolean() ||
      !body.value("mailNickname", nlohmann::json()).is_string()) {
    call.reply_error(400, "Request_BadRequest",
                     "A group needs displayName, mailEnabled, mailNickname and securityEnabled.");
    return;
  }
  const auto nickname = body["mailNickname"].get<std::string>();
  if (!valid_mail_nickname(nickname)) {
    call.reply_error(400, "Request_BadRequest",
                     "Invalid value specified for property 'mailNickname' of resource 'Group'.");
    return;
  }
  for (const auto& group : call.tenant().collection("groups").items()) {
    // Nicknames are unique regardless of case: "Team" is refused when "team" exists. Groups that
    // tests added directly are part of the scan.
    if (base::equals_ignoring_case(base::string_member(group, "mailNickname").value_or(""),
                                   nickname)) {
      call.reply_error(400, "Request_BadRequest",
                       "Another object with the same value for property mailNickname already "
                       "exists.");
      return;
    }
  }
  auto owners = bound_users(call, body, "owners@odata.bind");
  if (!owners) return;
  auto members = bound_users(call, body, "members@odata.bind");
  if (!members) return;
  // Counted after each array has lost its duplicates, but a user who is both owner and member
  // counts twice. The signed-in user who may become owner further down is not counted.
  if (owners->size() + members->size() > 20) {
    call.reply_error(400, "Request_BadRequest",
                     "A group can be created with at most 20 owners and members together.");
    return;
  }
  const auto types = body.value("groupTypes", nlohmann::json::array());
  const bool unified = types.is_array() && std::ranges::find(types, "Unified") != types.end();
  auto& tenant = call.tenant();
  // These values replace add_group's defaults: the visibility "Private" gives way to "Public" or
  // the requested one, and the fixed creation time to the cloud's clock.
  nlohmann::json extra = {
      {"description", body.value("description", nlohmann::json())},
      {"visibility",
       unified ? body.value("visibility", nlohmann::json("Public")) : nlohmann::json()},
      {"createdDateTime", utc_now(cloud.clock())}};
  // "Unified" decides first, whatever the two flags say. Without it, mailEnabled false gives a
  // security group; mailEnabled true gives mail_enabled_security or distribution, depending on
  // securityEnabled. add_group then derives the stored flags from this kind.
  const auto kind = unified                               ? GroupKind::microsoft365
                    : !body["mailEnabled"].get<bool>()    ? GroupKind::security
                    : body["securityEnabled"].get<bool>() ? GroupKind::mail_enabled_security
                                                          : GroupKind::distribution;
  const auto group =
      add_group(tenant, kind, body["displayName"].get<std::string>(), nickname, extra);
  const auto id = group["id"].get<std::string>();
  // An application token has no user behind it, so a group created with one and without owners
  // stays ownerless.
  if (owners->empty() && call.token_kind() == TokenKind::delegated) {
    owners->push_back(signed_in_user(tenant)["id"].get<std::string>());
  }
  auto& store = tenant.state<GroupStore>();
  // These entries wait until now because the id that keys them is made inside add_group.
  store.owners[id] = std::move(*owners);
  store.members[id] = std::move(*members);
  // Groups that tests add through add_group get no such entry; it is written for groups created
  // over HTTP.
  store.usable_from[id] =
      std::chrono::floor<std::chrono::seconds>(cloud.clock().system_now()) + k_group_provisioning;
  call.reply_json(201, group);
}

// GET /users/{id}/memberOf: the groups that have the user (by id or sign-in name) as a member.
void list_member_of(FakeCloud& cloud, Call& call, const std::string& user) {
  const nlohmann::json* found = nullptr;
  for (const auto& candidate : call.tenant().collection("users").items()) {
    if (candidate.value("id", "") == user || candidate.value("userPrincipalName", "") == user) {
      found = &candidate;
    }
  }
  if (found == nullptr) {
    call.reply_error(404, "Request_ResourceNotFound", "Resource '" + user + "' does not exist.");
    return;
  }
  // Member lists hold ids, so a sign-in name from the URL must be turned into the user's id before
  // the comparison.
  const auto user_id = (*found)["id"].get<std::string>();
  auto& store = call.tenant().state<GroupStore>();
  std::vector<nlohmann::json> groups;
  for (const auto& group : call.tenant().collection("groups").items()) {
    // A group without recorded members gets an empty list here and is skipped like one that lacks
    // the user.
    const auto& members = store.members[group["id"].get<std::string>()];
    if (std::ranges::find(members, user_id) == members.end()) continue;
    nlohmann::json object = {{"@odata.type", "#microsoft.graph.group"}};
    object.update(group);
    groups.push_back(std::move(object));
  }
  reply_directory_listing(cloud, call, groups);
}

}  // namespace

// Call this once the cloud's graph host exists. Most handlers capture the cloud by reference, so
// it must outlive the routes. The patterns take one path segment per id and must match the full
// path, so their order here does not decide which one answers.
void add_group_routes(FakeCloud& cloud) {
  auto& graph = cloud.graph();
  graph.route("GET", R"(/v1\.0/groups)", [&cloud](Call& call) {
    reply_directory_listing(cloud, call, call.tenant().collection("groups").items());
  });
  graph.route("POST", R"(/v1\.0/groups)", [&cloud](Call& call) { create_group(cloud, call); });
  graph.route("GET", R"(/v1\.0/users/([^/]+)/memberOf)",
              [&cloud](Call& call) { list_member_of(cloud, call, call.param(1)); });
  graph.route("GET", R"(/v1\.0/groups/([^/]+))", [](Call& call) {
    // require_group answers the call itself when it returns false. It must come first, because the
    // lookup on the next step is dereferenced without a null check.
    if (!require_group(call, call.param(1))) return;
    call.reply_json(200, select_members(*call.tenant().collection("groups").find(call.param(1)),
                                        call.query("$select")));
  });
  graph.route("GET", R"(/v1\.0/groups/([^/]+)/(members|owners))", [&cloud](Call& call) {
    if (!require_group(call, call.param(1))) return;
    auto& store = call.tenant().state<GroupStore>();
    // The pattern admits just the two words, so anything that is not "members" is "owners".
    const auto& ids =
        call.param(2) == "members" ? store.members[call.param(1)] : store.owners[call.param(1)];
    reply_directory_listing(cloud, call, directory_objects(call.tenant(), ids));
  });
  // The dollar sign is escaped because it would otherwise mean the end of the text and the route
  // could not match.
  graph.route("POST", R"(/v1\.0/groups/([^/]+)/members/\$ref)", [](Call& call) {
    if (require_group(call, call.param(1))) add_member_reference(call, call.param(1));
  });
  // Conversations answer signed-in users only; the posts of a known thread answer applications
  // too, as the service's permissions say.
  graph.route("GET", R"(/v1\.0/groups/([^/]+)/threads)", [&cloud](Call& call) {
    // The token kind is tested before the group, so an application gets the same refusal whether
    // or not the group exists.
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
