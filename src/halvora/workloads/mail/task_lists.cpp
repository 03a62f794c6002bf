// The To Do stage: every task list is made again at the destination from its name, and its tasks
// are copied into the new list. To Do takes no extended properties: a later run finds the list
// by its name and each task by the linked resource that names its source task, and copies only
// the tasks it does not find.
#include <optional>

#include "halvora/base/json_args.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/engine/report.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/kit/collection_copy.hpp"
#include "halvora/workloads/kit/json_members.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

namespace {

// The linked resource of a copied task that names its source task ("externalId").
constexpr std::string_view k_source_link_application = "Halvora";
constexpr std::string_view k_source_link_name = "Copied from the source tenant";

std::string tasks_path(const std::string& list_id) {
  return "/todo/lists/" + net::encode_path_segment(list_id) + "/tasks";
}

bool is_source_link(const nlohmann::json& resource) {
  return base::string_member_or(resource, "applicationName", "") == k_source_link_application;
}

// The task as its copy is created: without its id, and linked to its source task in place of
// any such link it carries itself (a task that an earlier migration copied).
nlohmann::json task_copy(nlohmann::json task, const std::string& source_id) {
  if (!task.is_object()) return task;
  task.erase("id");
  auto& links = task["linkedResources"];
  if (!links.is_array()) links = nlohmann::json::array();
  for (auto it = links.begin(); it != links.end();) {
    it = is_source_link(*it) ? links.erase(it) : std::next(it);
  }
  if (!source_id.empty()) {
    links.push_back({{"applicationName", k_source_link_application},
                     {"displayName", k_source_link_name},
                     {"externalId", source_id}});
  }
  return task;
}

// The tasks that earlier runs copied into a destination list, by source task id.
Result<kit::DestinationIndex> index_copied_tasks(const MailboxContext& mailbox,
                                                 const std::string& list_id) {
  kit::DestinationIndex copied(kit::MatchRule::source_id_mark);
  const auto walked = graph::for_each_page(
      mailbox.scope.dest(),
      mailbox.dest_base + tasks_path(list_id) + "?$select=id&$expand=linkedResources",
      [&copied](std::vector<nlohmann::json> tasks) -> Status {
        for (const auto& task : tasks) {
          const auto links = task.is_object() ? task.find("linkedResources") : task.end();
          if (!task.is_object() || links == task.end() || !links->is_array()) continue;
          for (const auto& link : *links) {
            const auto source_id = base::string_member_or(link, "externalId", "");
            if (is_source_link(link) && !source_id.empty()) {
              copied.add(base::string_member_or(task, "id", ""), source_id);
            }
          }
        }
        return {};
      });
  if (!walked) return fail(walked.error());
  return copied;
}

// The id of a new list of that name at the destination; nothing (and the list logged) when it
// cannot be made.
std::optional<std::string> create_list(const MailboxContext& mailbox, const std::string& name) {
  auto created = mailbox.scope.dest().send(
      net::Request::post(mailbox.dest_base + "/todo/lists").json_body({{"displayName", name}}));
  if (!created) {
    mailbox.scope.log("Task List", name, engine::ItemStatus::failed,
                      "Failed to create destination list");
    return std::nullopt;
  }
  const auto answer = created->json();
  auto new_id = answer ? base::string_member_or(*answer, "id", "") : std::string();
  if (new_id.empty()) {
    mailbox.scope.log("Task List", name, engine::ItemStatus::failed,
                      "The destination did not give the new list's id");
    return std::nullopt;
  }
  return new_id;
}

// Copies a list and its tasks, page by page, into the destination list of its name.
void copy_list(const MailboxContext& mailbox, const nlohmann::json& list,
               kit::DestinationIndex& lists) {
  const auto name = base::string_member_or(list, "displayName", "Task List");
  const auto source_id = base::string_member_or(list, "id", "");
  mailbox.scope.progress(95, "Migrating Task Lists", name);

  // The list an earlier run made, whose tasks may be there already, or a new list.
  std::optional<std::string> dest_id;
  if (auto found = lists.find({source_id, name})) dest_id = std::move(found->id);
  const bool reused = dest_id.has_value();
  if (!reused) {
    // One permit while the list is made; each task takes its own.
    const base::Permit permit(mailbox.scope.permits());
    dest_id = create_list(mailbox, name);
    if (!dest_id) return;
  }
  kit::Collection tasks;
  tasks.source_url = mailbox.source_base + tasks_path(source_id);
  tasks.dest_url = mailbox.dest_base + tasks_path(*dest_id);
  tasks.name_property = "title";
  tasks.default_name = "Task";
  tasks.item_type = "Task";
  tasks.collection_type = "Task List";
  tasks.collection_name = name;
  tasks.listed_as = "the list's tasks";
  tasks.match = kit::MatchRule::source_id_mark;
  tasks.made = reused ? kit::DestinationMade::earlier : kit::DestinationMade::by_this_run;
  tasks.progress_status = "Migrating Tasks: " + name;
  tasks.progress = 98;
  kit::CollectionHooks hooks;
  hooks.index_destination = [&mailbox, &dest_id] { return index_copied_tasks(mailbox, *dest_id); };
  hooks.prepare = [](nlohmann::json task) -> std::expected<nlohmann::json, kit::Verdict> {
    const auto task_source_id = base::string_member_or(task, "id", "");
    return task_copy(std::move(task), task_source_id);
  };
  (void)kit::copy_collection(mailbox.scope, tasks, hooks);
}

// The name a destination list is matched by, the n-th source list of a name with the n-th list
// of it; none for the destination's own default list, which a source list never becomes.
std::optional<std::string> name_to_match(const nlohmann::json& list) {
  if (base::string_member_or(list, "wellknownListName", "") == "defaultList") return std::nullopt;
  return base::string_member_or(list, "displayName", "Task List");
}

}  // namespace

void migrate_task_lists(const MailboxContext& mailbox) {
  auto lists =
      kit::index_listing(mailbox.scope.dest(), mailbox.dest_base + "/todo/lists",
                         kit::DestinationIndex(kit::MatchRule::nth_of_name), name_to_match);
  if (!lists) {
    return kit::log_not_listed(mailbox.scope, "Task List", "Task lists",
                               kit::ListedSide::destination, "the task lists", lists.error());
  }
  const auto walked =
      graph::for_each_page(mailbox.scope.source(), mailbox.source_base + "/todo/lists",
                           [&](std::vector<nlohmann::json> values) -> Status {
                             for (const auto& list : values) copy_list(mailbox, list, *lists);
                             return {};
                           });
  if (!walked) {
    kit::log_not_listed(mailbox.scope, "Task List", "Task lists", kit::ListedSide::source,
                        "the task lists", walked.error());
  }
}

}  // namespace halvora::workloads::mail
