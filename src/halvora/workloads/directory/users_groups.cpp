/*
 * Copies one mapped user, or one mapped group, from the source tenant onto an object that the
 * destination already has. The mapping does not say which kind it is, so the source id is first
 * requested as a user, and the status of that answer chooses between the user path (profile, then
 * photo) and the group path (properties, then members). Both paths read through the source client
 * and write through the destination client. A failed step becomes a report entry and does not stop
 * the steps that do not depend on it.
 */
#include "halvora/workloads/directory/users_groups.hpp"

#include <array>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/ascii.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/engine/scope.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/members/member_rule.hpp"

namespace halvora::workloads::directory {

namespace {

using Json = nlohmann::json;

// The profile properties copied from user to user, all texts.
constexpr std::array<const char*, 9> k_profile_properties = {
    "jobTitle", "department", "mobilePhone",   "city",          "country",
    "state",    "postalCode", "streetAddress", "officeLocation"};

// What a photo is sent as when the source does not say its image type.
constexpr std::string_view k_default_photo_type = "image/jpeg";

// The named properties that hold a non-empty text; the others are left out, so that an update
// never clears what the destination has.
Json present_texts(const Json& source, std::span<const char* const> names) {
  // An empty object tells the callers that there is nothing to write, and they then send no
  // update. With "Sales" as department and "" as city, the result holds department alone.
  Json present = Json::object();
  for (const char* name : names) {
    if (auto value = base::string_member(source, name); value && !value->empty())
      present[name] = *value;
  }
  return present;
}

// Lives for one mapping and keeps a reference to the scope, which has to outlive it. The ids are
// encoded as path segments, so a "/" or "#" in one cannot change the address that is requested.
class UsersGroups {
 public:
  explicit UsersGroups(engine::Scope& scope)
      : m_scope(scope),
        m_source_user(m_scope.graph() + "/users/" +
                      net::encode_path_segment(scope.mapping().source_id)),
        m_dest_user(m_scope.graph() + "/users/" +
                    net::encode_path_segment(scope.mapping().dest_id)) {}

  void run() {
    m_scope.progress(10.0, "Fetching Source Profile...", "User Profile");
    std::string select;
    for (const char* name : k_profile_properties) {
      // The comma goes before every name but the first: "jobTitle,department,mobilePhone" and so
      // on.
      select += (select.empty() ? "" : ",") + std::string(name);
    }
    auto answer = m_scope.source().call(net::Request::get(m_source_user + "?$select=" + select));
    // This has to look at the raw status before success_or_refusal takes the answer over: 400 and
    // 404 choose the group path here and are not failures. Other refusals, such as 403, go on to
    // be reported as a failed profile.
    if (answer && (answer->status() == 400 || answer->status() == 404)) return copy_group();
    answer = graph::success_or_refusal(std::move(answer));
    // A failed request and an unreadable body both end up as the error of this one result, so a
    // single branch reports them.
    auto profile = answer ? answer->json() : Result<Json>(std::unexpected(answer.error()));
    if (profile) {
      copy_profile(*profile);
    } else {
      m_scope.log("User Profile", m_scope.mapping().source_email, engine::ItemStatus::failed,
                  "Could not fetch source profile: " + profile.error().text);
    }
    // Reached after a failed profile too: the photo is a separate request and is still tried.
    if (m_scope.stop_requested()) return;
    copy_photo();
    m_scope.progress(100.0, "Completed", "Done");
  }

 private:
  void copy_profile(const Json& profile) {
    const auto values = present_texts(profile, k_profile_properties);
    const auto& name = m_scope.mapping().source_email;
    if (values.empty()) {
      return m_scope.log("User Profile", name, engine::ItemStatus::skipped,
                         "The source user has no profile values to copy");
    }
    m_scope.progress(50.0, "Syncing to Destination...", "Applying properties");
    auto written = m_scope.dest().patch(m_dest_user, values);
    if (!written)
      return m_scope.log("User Profile", name, engine::ItemStatus::failed, written.error().text);
    m_scope.log("User Profile", name, engine::ItemStatus::migrated);
  }

  // The source photo in its own image type; a user without one (404) gets no entry.
  void copy_photo() {
    m_scope.progress(80.0, "Syncing User Photo...", "Photo");
    const auto& name = m_scope.mapping().source_email;
    auto photo = m_scope.source().call(net::Request::get(m_source_user + "/photo/$value"));
    if (photo && photo->status() == 404) return;
    photo = graph::success_or_refusal(std::move(photo));
    // Bytes can only be present when the photo answer is, which is why the header can be read from
    // it after the check below.
    auto bytes = photo ? photo->bytes() : Result<std::string>(std::unexpected(photo.error()));
    if (!bytes) {
      return m_scope.log("User Photo", name, engine::ItemStatus::failed,
                         "Could not read the source photo: " + bytes.error().text);
    }
    auto type = photo->header("Content-Type").value_or("");
    // Only the comparison is in lower case. "Image/PNG" passes and is sent as written, while a
    // missing type or "application/octet-stream" is replaced by the default.
    if (!base::ascii_lower(type).starts_with("image/")) type = k_default_photo_type;
    auto sent = m_scope.dest().send(net::Request::put(m_dest_user + "/photo/$value")
                                        .header("Content-Type", type)
                                        .body(std::move(*bytes)));
    if (!sent)
      return m_scope.log("User Photo", name, engine::ItemStatus::failed, sent.error().text);
    m_scope.log("User Photo", name, engine::ItemStatus::migrated);
  }

  // Property and listing problems are collected into one "Directory Group" entry at the end, while
  // members get entries of their own. A stop request before that point returns without the group
  // entry.
  void copy_group() {
    const auto& mapping = m_scope.mapping();
    const auto source_group =
        m_scope.graph() + "/groups/" + net::encode_path_segment(mapping.source_id);
    const auto dest_group =
        m_scope.graph() + "/groups/" + net::encode_path_segment(mapping.dest_id);
    std::string problems;  // what went wrong, "; " between
    const auto note = [&](std::string problem) {
      problems += (problems.empty() ? "" : "; ") + std::move(problem);
    };

    m_scope.progress(30.0, "Syncing Group Properties...", "Group");
    // The group stays in scope for the else branch. When neither text is present no update is
    // sent, and that does not count as a problem.
    if (auto group = m_scope.source().get(source_group + "?$select=displayName,description");
        !group) {
      note("Could not read the source group: " + group.error().text);
    } else if (const auto values = present_texts(*group, std::array{"displayName", "description"});
               !values.empty()) {
      if (auto written = m_scope.dest().patch(dest_group, values); !written) {
        note("Could not update the destination group: " + written.error().text);
      }
    }

    if (m_scope.stop_requested()) return;
    m_scope.progress(60.0, "Syncing Group Members...", "Members");
    const auto select = "?$select=" + std::string(members::k_member_select);
    auto source_members =
        graph::fetch_all_pages(m_scope.source(), source_group + "/members" + select);
    // Both lists are needed before anyone is added, since the destination's ids decide who is
    // there already. If either cannot be read, no member is added and the group entry is "Failed".
    auto existing = graph::fetch_all_pages(m_scope.dest(), dest_group + "/members?$select=id");
    if (!source_members) {
      note(kit::not_listed_text(kit::ListedSide::source, "the group's members",
                                source_members.error()));
    } else if (!existing) {
      note(kit::not_listed_text(kit::ListedSide::destination, "the group's members",
                                existing.error()));
    } else {
      add_members(*source_members, *existing);
      if (m_scope.stop_requested()) return;
    }

    if (problems.empty()) {
      m_scope.log("Directory Group", mapping.source_email, engine::ItemStatus::migrated);
    } else {
      m_scope.log("Directory Group", mapping.source_email, engine::ItemStatus::failed, problems);
    }
    m_scope.progress(100.0, "Completed Group Migration", "Done");
  }

  void add_members(const std::vector<Json>& source_members, const std::vector<Json>& existing) {
    std::set<std::string> existing_ids;
    for (const auto& member : existing) {
      // A listed member without an id is left out, as it could not be matched.
      if (auto id = base::string_member(member, "id")) existing_ids.insert(std::move(*id));
    }
    // Built once for the whole group from the domains of both mapped addresses and the objects
    // that the run maps.
    members::MemberRule rule(
        m_scope.dest(), m_scope.graph(),
        members::domains_of(m_scope.mapping().source_email, m_scope.mapping().dest_email),
        members::mapped_objects(m_scope.run_mappings()));
    members::add_members(
        rule, source_members, std::move(existing_ids),
        [&](const std::string& id) {
          return members::add_group_member(m_scope.dest(), m_scope.graph(),
                                           m_scope.mapping().dest_id, id);
        },
        [&](const members::MemberOutcome& outcome) {
          // A migrated member's detail stands alone; for other outcomes the address is put in
          // front, as "address: detail".
          m_scope.log("Group Member Sync", m_scope.label(), outcome.status,
                      outcome.status == engine::ItemStatus::migrated
                          ? outcome.detail
                          : outcome.address + ": " + outcome.detail);
        },
        m_scope.stop_token());
  }

  engine::Scope& m_scope;
  std::string m_source_user;
  std::string m_dest_user;
};

}  // namespace

Status migrate_users_groups(engine::Scope& scope) {
  UsersGroups(scope).run();
  return {};
}

}  // namespace halvora::workloads::directory
