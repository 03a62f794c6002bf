#include "halvora/workloads/mail/mail_folder_copy.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "halvora/base/json_args.hpp"
#include "halvora/engine/date_filter.hpp"
#include "halvora/engine/delta_pages.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/workloads/kit/already_there.hpp"
#include "halvora/workloads/kit/item_tasks.hpp"
#include "halvora/workloads/kit/json_members.hpp"
#include "halvora/workloads/mail/attachment_copy.hpp"
#include "halvora/workloads/mail/folder_exclusions.hpp"
#include "halvora/workloads/mail/mailbox_report.hpp"
#include "halvora/workloads/mail/mailbox_urls.hpp"
#include "halvora/workloads/mail/message_body.hpp"

namespace halvora::workloads::mail {

namespace {

// Pages of messages stay small: a page is held whole while its messages are copied.
constexpr std::string_view k_message_page_size = "50";

// Source message id -> id of its copy in the destination folder.
using CopiedMessages = kit::CopiedItems;

// Whether the elements of a listing are the whole folder or what changed since the last pass.
enum class Listing { whole_folder, changes };

// Copies the messages of one folder; copy() is called for several messages at once.
class MessageCopier {
 public:
  MessageCopier(const MailboxContext& mailbox, const FolderPair& folder, CopiedMessages copied,
                Listing listing)
      : m_mailbox(mailbox),
        m_folder(folder),
        m_copied(std::move(copied)),
        m_listing(listing),
        m_create_url(mail_folder_url(mailbox.dest_base, folder.dest_id) + "/messages") {}

  // Whether the element is now at the destination (or needed nothing).
  bool copy(const nlohmann::json& element) {
    // A message deleted or moved away at the source: nothing to create.
    if (element.is_object() && element.contains("@removed")) return true;
    const auto subject = base::string_member_or(element, "subject", "No Subject");
    const auto source_id = base::string_member_or(element, "id", "");
    report_progress(m_mailbox, 50, "Migrating Messages", subject);
    if (const auto known = copy_of(source_id)) {
      if (m_listing == Listing::whole_folder) {
        log_item(m_mailbox, "Message", subject, engine::ItemStatus::skipped, kit::k_already_copied);
        return true;
      }
      return update(subject, *known, element);
    }
    return create(subject, source_id, element);
  }

 private:
  std::optional<std::string> copy_of(const std::string& source_id) const {
    std::lock_guard lock(m_copied_mutex);
    const auto known = m_copied.find(source_id);
    if (known == m_copied.end()) return std::nullopt;
    return known->second;
  }

  Result<net::Response> send_to_destination(net::Request request) {
    return m_mailbox.scope.dest().send(request);
  }

  bool update(const std::string& subject, const std::string& dest_id,
              const nlohmann::json& element) {
    auto request =
        net::Request("PATCH", message_url(m_mailbox.dest_base, m_folder.dest_id, dest_id));
    request.json_body(message_update_body(element));
    auto updated = send_to_destination(std::move(request));
    if (!updated) {
      log_item(m_mailbox, "Message", subject, engine::ItemStatus::failed, updated.error().text);
      return false;
    }
    log_item(m_mailbox, "Message", subject, engine::ItemStatus::migrated);
    return true;
  }

  bool create(const std::string& subject, const std::string& source_id,
              const nlohmann::json& element) {
    auto request = net::Request::post(m_create_url);
    request.json_body(message_create_body(element, source_id));
    auto created = send_to_destination(std::move(request));
    if (!created) {
      log_item(m_mailbox, "Message", subject, engine::ItemStatus::failed, created.error().text);
      return false;
    }
    const auto reply = nlohmann::json::parse(created->bytes().value_or(""), nullptr, false);
    const auto new_id = base::string_member_or(reply, "id", "");
    const bool has_attachments =
        kit::flag_member(element, "hasAttachments") || refers_to_inline_content(element);
    if (new_id.empty()) {
      if (has_attachments) {
        log_item(m_mailbox, "Message", subject, engine::ItemStatus::warning,
                 "The service did not give the new message's id, so its attachments were not "
                 "copied");
      } else {
        log_item(m_mailbox, "Message", subject, engine::ItemStatus::migrated);
      }
      return true;
    }
    {
      std::lock_guard lock(m_copied_mutex);
      m_copied.emplace(source_id, new_id);
    }
    if (!has_attachments) {
      log_item(m_mailbox, "Message", subject, engine::ItemStatus::migrated);
      return true;
    }
    const auto attachments =
        copy_attachments(m_mailbox, {m_folder.source_id, source_id}, {m_folder.dest_id, new_id});
    for (const auto& action : attachments.manual) {
      log_item(m_mailbox, "Attachment", action.attachment_name, engine::ItemStatus::manual_action,
               "In the message \"" + subject + "\": " + action.reason);
    }
    if (attachments.not_copied.empty()) {
      log_item(m_mailbox, "Message", subject, engine::ItemStatus::migrated);
      return true;
    }
    std::string problems = "Attachments not copied: ";
    for (std::size_t i = 0; i < attachments.not_copied.size(); ++i) {
      problems += (i == 0 ? "" : "; ") + attachments.not_copied[i];
    }
    log_item(m_mailbox, "Message", subject, engine::ItemStatus::warning, problems);
    return true;
  }

  const MailboxContext& m_mailbox;
  const FolderPair& m_folder;
  mutable std::mutex m_copied_mutex;
  CopiedMessages m_copied;
  const Listing m_listing;
  const std::string m_create_url;
};

// Copies the messages of a page several at once and returns when each has been handled; false
// when one failed or the application is closing (what is left of the page is not started).
bool copy_page(const MailboxContext& mailbox, MessageCopier& copier,
               const std::vector<nlohmann::json>& values) {
  std::atomic<bool> every = true;
  kit::ItemTasks tasks(mailbox.scope.permits(), kit::k_mailbox_requests_in_flight);
  for (const auto& element : values) {
    if (mailbox.scope.stop_requested()) {
      every = false;
      break;
    }
    tasks.submit([&copier, &element, &every] {
      if (!copier.copy(element)) every = false;
    });
  }
  tasks.wait();
  return every;
}

void copy_messages(const MailboxContext& mailbox, const FolderPair& folder) {
  CopiedMessages copied;
  if (folder.origin == FolderOrigin::existing) {
    auto listed = kit::list_copies(
        mailbox.scope.dest(), mail_folder_url(mailbox.dest_base, folder.dest_id) + "/messages");
    if (!listed) {
      log_item(mailbox, "Folder", folder.name, engine::ItemStatus::failed,
               kit::copies_not_listed("The folder's messages", listed.error().text));
      return;
    }
    copied = std::move(*listed);
  }
  const auto& scope = mailbox.scope;
  const auto source_folder = mail_folder_url(mailbox.source_base, folder.source_id);
  const auto select = "$select=" + std::string(k_message_select);
  Status listed;
  if (scope.config().delta_migration) {
    const auto key =
        engine::delta_key(engine::DeltaCollection::mail_messages, mailbox.source_base,
                          folder.source_id, mail_folder_url(mailbox.dest_base, folder.dest_id));
    const auto listing =
        scope.delta_store().get_delta_link(key) ? Listing::changes : Listing::whole_folder;
    MessageCopier copier(mailbox, folder, std::move(copied), listing);
    listed = engine::fetch_delta_pages(
        scope.source(), source_folder + "/messages/delta?" + select, key, scope.delta_store(),
        scope.delta_log("Folder", folder.name),
        [&](std::vector<nlohmann::json> values) -> Result<engine::PageApplied> {
          return copy_page(mailbox, copier, values) ? engine::PageApplied::every_element
                                                    : engine::PageApplied::some_failed;
        });
  } else {
    auto url = source_folder + "/messages?" + select + "&$top=" + std::string(k_message_page_size);
    if (const auto window =
            engine::build_date_filter(scope.config(), engine::DateProperty::received);
        !window.empty()) {
      url += "&" + window;
    }
    MessageCopier copier(mailbox, folder, std::move(copied), Listing::whole_folder);
    auto walked = graph::for_each_page(scope.source(), url,
                                       [&](std::vector<nlohmann::json> values) -> Status {
                                         (void)copy_page(mailbox, copier, values);
                                         return {};
                                       });
    if (!walked) listed = fail(walked.error());
  }
  if (!listed) {
    log_item(mailbox, "Folder", folder.name, engine::ItemStatus::failed,
             "The messages could not all be listed: " + listed.error().text);
  }
}

// A child folder found at the source, not yet created at the destination.
struct PendingChild {
  std::string parent_dest_id;
  std::string source_id;
  std::string name;
};

}  // namespace

void migrate_mail_folder(const MailboxContext& mailbox, const FolderPair& folder) {
  const FolderExclusions exclusions(mailbox.scope.config().folder_exclusions);
  // Children still to copy, the next one last: the tree is walked depth first without recursion,
  // so no depth of folders can exhaust the stack.
  std::vector<PendingChild> pending;

  const auto copy_folder = [&](const FolderPair& current) {
    if (const auto stop = mailbox.scope.threshold_reached()) {
      log_item(mailbox, "Mailbox", "Error Threshold", engine::ItemStatus::failed, *stop);
      return;
    }
    copy_messages(mailbox, current);
    auto children = graph::fetch_all_pages(mailbox.scope.source(),
                                           mail_folder_url(mailbox.source_base, current.source_id) +
                                               "/childFolders?$select=id,displayName&$top=100");
    if (!children) {
      log_item(mailbox, "Folder", current.name, engine::ItemStatus::failed,
               "The child folders could not be listed: " + children.error().text);
      return;
    }
    for (auto child = children->rbegin(); child != children->rend(); ++child) {
      pending.push_back({current.dest_id, base::string_member_or(*child, "id", ""),
                         base::string_member_or(*child, "displayName", "Unknown Folder")});
    }
  };

  copy_folder(folder);
  while (!pending.empty()) {
    const auto child = std::move(pending.back());
    pending.pop_back();
    if (exclusions.excludes(child.name)) {
      log_item(mailbox, "Folder", child.name, engine::ItemStatus::skipped, "Excluded by config");
      continue;
    }
    report_progress(mailbox, 40, "Creating Folder: " + child.name, child.name);
    auto created = create_mail_folder(mailbox.scope.dest(), mailbox.dest_base, child.parent_dest_id,
                                      child.name);
    if (!created) {
      log_item(mailbox, "Folder", child.name, engine::ItemStatus::failed, created.error().text);
      continue;
    }
    log_item(mailbox, "Folder", child.name, engine::ItemStatus::migrated);
    mailbox.folders.add(child.source_id, created->id);
    copy_folder({child.source_id, created->id, child.name, created->origin});
  }
}

}  // namespace halvora::workloads::mail
