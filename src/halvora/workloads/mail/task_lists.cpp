// The To Do stage: every task list is made again at the destination from its name, and its tasks
// are copied into the new list.
#include "halvora/base/semaphore.hpp"
#include "halvora/engine/report.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/mail/item_copy.hpp"
#include "halvora/workloads/mail/json_members.hpp"
#include "halvora/workloads/mail/mailbox_report.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

namespace {

std::string tasks_path(const std::string& list_id) {
  return "/todo/lists/" + net::encode_path_segment(list_id) + "/tasks";
}

void copy_task(const MailboxContext& mailbox, const std::string& list_name,
               const std::string& new_list_id, nlohmann::json task) {
  auto& call = mailbox.call;
  const auto title = text_member(task, "title", "Task");
  report_progress(mailbox, 98, "Migrating Tasks: " + list_name, title);
  if (task.is_object()) task.erase("id");
  const auto created = graph::send_authorised(
      mailbox.connection, call.dest_credential,
      net::Request::post(mailbox.dest_base + tasks_path(new_list_id)).json_body(task));
  if (created) {
    log_item(mailbox, "Task", title, engine::k_status_migrated);
  } else {
    log_item(mailbox, "Task", title, engine::k_status_failed, created.error());
  }
}

// Creates the list at the destination and copies its tasks, page by page.
void copy_list(const MailboxContext& mailbox, const nlohmann::json& list) {
  auto& call = mailbox.call;
  const auto name = text_member(list, "displayName", "Task List");
  const auto source_id = text_member(list, "id", "");
  report_progress(mailbox, 95, "Migrating Task Lists", name);
  // One permit covers the list and all its tasks.
  const base::Permit permit(call.permits);

  auto created = graph::send_authorised(
      mailbox.connection, call.dest_credential,
      net::Request::post(mailbox.dest_base + "/todo/lists").json_body({{"displayName", name}}));
  if (!created) {
    log_item(mailbox, "Task List", name, engine::k_status_failed,
             "Failed to create destination list");
    return;
  }
  const auto answer = created->json();
  const auto new_id = answer ? text_member(*answer, "id", "") : std::string();
  if (new_id.empty()) {
    log_item(mailbox, "Task List", name, engine::k_status_failed,
             "The destination did not give the new list's id");
    return;
  }
  const auto walked = graph::for_each_page(
      mailbox.connection, call.source_credential, mailbox.source_base + tasks_path(source_id),
      [&](std::vector<nlohmann::json> tasks) -> Status {
        for (auto& task : tasks) copy_task(mailbox, name, new_id, std::move(task));
        return {};
      });
  if (!walked) log_listing_failure(mailbox, "Task List", name, walked.error());
}

}  // namespace

void migrate_task_lists(const MailboxContext& mailbox) {
  const auto walked = graph::for_each_page(
      mailbox.connection, mailbox.call.source_credential, mailbox.source_base + "/todo/lists",
      [&](std::vector<nlohmann::json> lists) -> Status {
        for (const auto& list : lists) copy_list(mailbox, list);
        return {};
      });
  if (!walked) log_listing_failure(mailbox, "Task List", "Task lists", walked.error());
}

}  // namespace halvora::workloads::mail
