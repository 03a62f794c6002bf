/*
 * Copies the tasks of a plan's buckets to the destination, each with its description, comments,
 * checklist and references. migrate_plan_tasks walks the buckets with one TaskCopy; copy_bucket
 * goes through a bucket's tasks in their display order and passes over titles already there. For
 * the rest, copy_task posts the task first and then fills in its details, because these can only
 * be patched on a task that exists. The order hint of the last handled task is passed along so
 * that the next one lands behind it. A failure is logged for the bucket or task concerned, and the
 * run continues.
 */
#include "halvora/workloads/planner/plan_tasks.hpp"

#include <cstdint>
#include <ranges>
#include <utility>

#include "halvora/base/json_args.hpp"
#include "halvora/base/unicode_text.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/kit/not_listed.hpp"

namespace halvora::workloads::planner {

namespace {

constexpr std::string_view k_task = "Planner Task";
constexpr std::string_view k_details = "Planner Task Details";
// HTTP's "Precondition Failed": the etag sent in If-Match no longer fits. copy_task_details
// repeats the update once on it.
constexpr int k_stale_etag = 412;

std::string task_url(const engine::Scope& scope, const std::string& task_id) {
  return scope.graph() + "/planner/tasks/" + net::encode_path_segment(task_id);
}

bool is_non_negative_integer(const nlohmann::json& value) {
  // Unsigned values are accepted before the conversion, because one above the int64_t range could
  // come out negative. A fraction such as 50.0 is not an integer here and is refused.
  return value.is_number_unsigned() ||
         (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// The members of a checklist item or an external reference that a client may write.
nlohmann::json writable_entries(const nlohmann::json& entries, const char* type,
                                std::initializer_list<const char*> writable) {
  // The keys are carried over unchanged, since they identify the entries. Input that is not an
  // object gives an empty object, and null entries or members are left out.
  nlohmann::json out = nlohmann::json::object();
  if (!entries.is_object()) return out;
  for (const auto& [key, entry] : entries.items()) {
    if (!entry.is_object()) continue;
    nlohmann::json copy = {{"@odata.type", type}};
    for (const char* name : writable) {
      if (entry.contains(name) && !entry[name].is_null()) copy[name] = entry[name];
    }
    out[key] = std::move(copy);
  }
  return out;
}

class TaskCopy {
 public:
  // The run and its scope are held by reference, so the run must outlive this object. The group id
  // belongs to the source and serves to read comments; the plan id is the destination's.
  TaskCopy(PlannerRun& run, std::string source_group_id, std::string plan_id)
      : m_run(run),
        m_scope(run.scope()),
        m_group(std::move(source_group_id)),
        m_plan(std::move(plan_id)) {}

  void copy_bucket(const BucketPair& bucket) {
    auto tasks = graph::fetch_all_pages(m_scope.source(),
                                        m_scope.graph() + "/planner/buckets/" +
                                            net::encode_path_segment(bucket.source_id) + "/tasks");
    if (!tasks) {
      return kit::log_not_listed(m_scope, "Planner Bucket", bucket.name, kit::ListedSide::source,
                                 "the bucket's tasks", tasks.error());
    }
    ExistingByName existing;
    // Only a bucket that was already at the destination can hold earlier copies; for a new one the
    // request is saved and `existing` stays empty.
    if (bucket.found) {
      auto there = graph::fetch_all_pages(
          m_scope.dest(), m_scope.graph() + "/planner/buckets/" +
                              net::encode_path_segment(bucket.destination_id) + "/tasks");
      if (!there) {
        // Without the destination's tasks a copy could add one a second time.
        return kit::log_not_listed(m_scope, "Planner Bucket", bucket.name,
                                   kit::ListedSide::destination, "the bucket's tasks",
                                   there.error());
      }
      existing = ExistingByName::of(*there, "title", "Unnamed Task");
    }
    // Empty until the first task is placed. With A, B and C at the source and B already at the
    // destination, A is created first, B is skipped but hands over its existing hint, and C is
    // then placed behind B.
    std::string previous_hint;
    for (const auto& task : in_hint_order(std::move(*tasks))) {
      // A stop takes effect between tasks, so a task already begun still gets its details.
      if (m_scope.stop_requested()) return;
      const auto title = base::string_member_or(task, "title", "Unnamed Task");
      if (const auto there = existing.index.find({"", title})) {
        m_scope.log(k_task, title, engine::ItemStatus::skipped, engine::skip_text(there->reason));
        previous_hint = existing.hints[there->id];
        continue;
      }
      copy_task(task, title, bucket.destination_id, previous_hint);
    }
  }

 private:
  void copy_task(const nlohmann::json& task, const std::string& title, const std::string& bucket_id,
                 std::string& previous_hint) {
    std::vector<std::string> not_assigned;
    auto body = task_body(task, title, bucket_id, previous_hint, not_assigned);
    auto created = m_scope.dest().post(m_scope.graph() + "/planner/tasks", body);
    // After a failed post previous_hint is unchanged, so the next task lands behind the last one
    // that was placed.
    if (!created) return m_scope.log_failure(k_task, title, created.error());
    const auto new_id = base::string_member_or(*created, "id", "");
    // The hint is taken from the answer, because the service works out the stored value from the
    // one sent.
    previous_hint = base::string_member_or(*created, "orderHint", previous_hint);
    m_scope.log(k_task, title, engine::ItemStatus::migrated);
    for (const auto& address : not_assigned) {
      m_scope.log(k_task, title, engine::ItemStatus::warning, "not assigned: " + address);
    }
    // The task itself stays logged as migrated; only the details, which need its id for their URL,
    // count as failed.
    if (new_id.empty()) {
      return m_scope.log(k_details, title, engine::ItemStatus::failed,
                         "The created task has no id, so its details were not copied");
    }
    copy_task_details(task, title, new_id);
  }

  nlohmann::json task_body(const nlohmann::json& task, const std::string& title,
                           const std::string& bucket_id, const std::string& previous_hint,
                           std::vector<std::string>& not_assigned) {
    nlohmann::json body = {{"planId", m_plan},
                           {"bucketId", bucket_id},
                           {"title", title},
                           {"orderHint", hint_after(previous_hint)}};
    // A value of an unexpected type is left out, so that one odd field does not get the whole task
    // refused.
    for (const char* name : {"priority", "percentComplete"}) {
      if (task.contains(name) && is_non_negative_integer(task[name])) body[name] = task[name];
    }
    for (const char* name : {"startDateTime", "dueDateTime"}) {
      if (task.contains(name) && task[name].is_string()) body[name] = task[name];
    }
    if (task.contains("appliedCategories") && task["appliedCategories"].is_object()) {
      body["appliedCategories"] = task["appliedCategories"];
    }
    if (task.contains("assignments") && task["assignments"].is_object()) {
      nlohmann::json assignments = nlohmann::json::object();
      // The keys are source user ids and must be mapped. Users without a mapping are collected,
      // not logged at once, because the warning makes sense only after the task was created.
      for (const auto& [source_user, assignment] : task["assignments"].items()) {
        if (assignment.is_null()) continue;
        const auto user = m_run.map_user_id(source_user);
        if (!user.id) {
          not_assigned.push_back(user.address);
          continue;
        }
        // An order hint names the neighbour before and the one after, followed by "!". With
        // neither given, only " !" remains.
        assignments[*user.id] = {{"@odata.type", "#microsoft.graph.plannerAssignment"},
                                 {"orderHint", " !"}};
      }
      if (!assignments.empty()) body["assignments"] = std::move(assignments);
    }
    return body;
  }

  // The task's comments, newest first, each "{sender} ({date}): {text}" and a blank line.
  Result<std::string> comments(const nlohmann::json& task) {
    const auto thread = base::string_member_or(task, "conversationThreadId", "");
    if (thread.empty()) return std::string();
    auto posts = graph::fetch_all_pages(
        m_scope.source(), m_scope.graph() + "/groups/" + net::encode_path_segment(m_group) +
                              "/threads/" + net::encode_path_segment(thread) + "/posts");
    if (!posts) return fail(posts.error());
    // Returning here keeps the heading out of the description when there is nothing to put under
    // it.
    if (posts->empty()) return std::string();
    std::string text = "\n\n--- Original Comments ---\n";
    for (const auto& post : std::views::reverse(*posts)) {
      std::string sender = "Unknown";
      if (post.is_object() && post.contains("sender")) {
        sender = base::string_member_or(post["sender"].value("emailAddress", nlohmann::json()),
                                        "name", "Unknown");
      }
      const auto created = base::string_member_or(post, "createdDateTime", "");
      const auto body = post.is_object() ? post.value("body", nlohmann::json()) : nlohmann::json();
      // Only the date before the "T" is kept. Without a "T", find gives npos and substr returns
      // the whole text.
      text += sender + " (" + created.substr(0, created.find('T')) +
              "): " + html_to_plain_text(base::string_member_or(body, "content", "")) + "\n\n";
    }
    return text;
  }

  void copy_task_details(const nlohmann::json& task, const std::string& title,
                         const std::string& new_id) {
    auto source = m_scope.source().get(task_url(m_scope, base::string_member_or(task, "id", "")) +
                                       "/details");
    if (!source) return m_scope.log_failure(k_details, title, source.error());
    auto description = base::string_member_or(*source, "description", "");
    auto comment_text = comments(task);
    // Missing comments do not hold up the rest: the description, checklist and references are
    // still copied.
    if (!comment_text) {
      kit::log_not_listed(m_scope, k_details, title, kit::ListedSide::source, "the task's comments",
                          comment_text.error());
    } else {
      description += *comment_text;
    }
    nlohmann::json update = nlohmann::json::object();
    if (!description.empty()) {
      // The comment block starts and ends with blank lines. Trimming removes the leading ones when
      // the source had no description of its own, and the trailing ones in any case.
      update["description"] = std::string(base::trim_unicode_space(description));
    }
    if (source->is_object() && source->contains("checklist")) {
      update["checklist"] =
          writable_entries((*source)["checklist"], "#microsoft.graph.plannerChecklistItem",
                           {"title", "isChecked", "orderHint"});
    }
    if (source->is_object() && source->contains("references")) {
      update["references"] =
          writable_entries((*source)["references"], "#microsoft.graph.plannerExternalReference",
                           {"alias", "type", "previewPriority"});
    }
    // With nothing to write, the read and the patch are both saved. A checklist or reference list
    // that is present but empty still counts as something to write.
    if (update.empty()) return;
    auto sent = patch_details(new_id, update);
    // patch_details reads the etag anew on each call, so repeating it is enough when the details
    // changed between its read and its patch. A second failure is logged.
    if (!sent && sent.error().status == k_stale_etag) sent = patch_details(new_id, update);
    if (!sent) return m_scope.log_failure(k_details, title, sent.error());
  }

  // One update under the destination details' current etag, read just before.
  Status patch_details(const std::string& task_id, const nlohmann::json& update) {
    const auto url = task_url(m_scope, task_id) + "/details";
    auto current = m_scope.dest().get(url);
    if (!current) return fail(current.error());
    const auto etag = base::string_member_or(*current, "@odata.etag", "");
    // Planner accepts an update only with If-Match, so without an etag the request would be
    // pointless.
    if (etag.empty()) return fail(Error("The destination task details carry no etag"));
    auto sent =
        m_scope.dest().send(net::Request("PATCH", url).json_body(update).header("If-Match", etag));
    if (!sent) return fail(sent.error());
    return {};
  }

  PlannerRun& m_run;
  const engine::Scope& m_scope;
  std::string m_group;
  std::string m_plan;
};

}  // namespace

void migrate_plan_tasks(PlannerRun& run, const std::string& source_group_id,
                        const std::string& new_plan_id, const std::vector<BucketPair>& buckets) {
  const engine::Scope& scope = run.scope();
  TaskCopy copy(run, source_group_id, new_plan_id);
  for (const auto& bucket : buckets) {
    // copy_bucket also returns on a stop, but only to this loop; without the check here the next
    // bucket's tasks would still be listed.
    if (scope.stop_requested()) return;
    copy.copy_bucket(bucket);
  }
}

std::string html_to_plain_text(std::string_view html) {
  std::string text(html);
  // This has to come before tags are stripped, which would remove the line breaks along with them.
  // Matching is exact, so a paragraph tag with attributes is not replaced here but dropped by the
  // loop below.
  const std::pair<std::string_view, std::string_view> replacements[] = {
      {"<br>", "\n"}, {"<p>", ""}, {"</p>", "\n"}, {"&nbsp;", " "}};
  for (const auto& [from, to] : replacements) {
    // The search resumes behind the inserted text, so a replacement is not scanned again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  std::string plain;
  // Text between angle brackets is dropped, brackets included. A paragraph holding "Hi", a br tag
  // and "there" becomes "Hi" and "there" on two lines; the final trim takes off the newline left
  // by the closing tag.
  bool in_tag = false;
  for (const char c : text) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      plain.push_back(c);
    }
  }
  return std::string(base::trim_unicode_space(plain));
}

}  // namespace halvora::workloads::planner
