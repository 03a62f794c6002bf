#include "halvora/workloads/mail/mail_folder_copy.hpp"

#include <atomic>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <vector>

#include "halvora/base/json_args.hpp"
#include "halvora/engine/date_filter.hpp"
#include "halvora/engine/delta_pages.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/workloads/kit/destination_index.hpp"
#include "halvora/workloads/kit/item_tasks.hpp"
#include "halvora/workloads/kit/json_members.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/mail/attachment_copy.hpp"
#include "halvora/workloads/mail/folder_exclusions.hpp"
#include "halvora/workloads/mail/mailbox_report.hpp"
#include "halvora/workloads/mail/mailbox_urls.hpp"
#include "halvora/workloads/mail/message_body.hpp"

namespace halvora::workloads::mail {

namespace {

// Pages of messages stay small: a page is held whole while its messages are copied.
constexpr std::string_view k_message_page_size = "50";

// A message delta with a $filter lists at most this many messages, so a folder that holds more
// is listed whole and each message tested against the window here.
constexpr std::uint64_t k_filtered_delta_limit = 5000;

// Copies the messages of one folder; copy() and complete() are called for several messages at
// once.
class MessageCopier {
 public:
  // `collection` names the folder pair among the incomplete copies of the delta store.
  // `copies` is the destination folder's index by the source id its copies carry.
  MessageCopier(const MailboxContext& mailbox, const FolderPair& folder,
                kit::DestinationIndex copies, std::string collection)
      : m_mailbox(mailbox),
        m_folder(folder),
        m_copies(std::move(copies)),
        m_collection(std::move(collection)),
        m_window(engine::date_window(mailbox.scope.config())),
        m_create_url(mail_folder_url(mailbox.dest_base, folder.dest_id) + "/messages") {}

  // Whether the element is now at the destination (or needed nothing). A message outside the
  // date window is passed over. A copy made by an earlier run is left as it is when the listing
  // is the whole folder, and brought up to date when it lists what changed at the source.
  bool copy(engine::DeltaListing listing, const nlohmann::json& element) {
    // A message deleted or moved away at the source: nothing to create.
    if (element.is_object() && element.contains("@removed")) return true;
    if (!m_window.contains(base::string_member_or(element, "receivedDateTime", ""))) return true;
    const auto subject = base::string_member_or(element, "subject", "No Subject");
    const auto source_id = base::string_member_or(element, "id", "");
    m_mailbox.scope.progress(50, "Migrating Messages", subject);
    if (const auto known = m_copies.find({source_id, std::nullopt})) {
      if (listing == engine::DeltaListing::whole_collection) {
        if (!was_completed(source_id)) {
          m_mailbox.scope.log("Message", subject, engine::ItemStatus::skipped,
                              engine::skip_text(known->reason));
        }
        return true;
      }
      return update(subject, known->id, element);
    }
    return create(subject, source_id, element);
  }

  // Adds to an earlier run's copy the attachments it lacks, and forgets the copy once it is
  // complete (or gone at either side).
  void complete(const std::string& source_id) {
    const auto copy = m_copies.find({source_id, std::nullopt});
    if (!copy) {
      forget_incomplete(source_id);
      return;
    }
    auto source = m_mailbox.scope.source().get(
        message_url(m_mailbox.source_base, m_folder.source_id, source_id) + "?$select=subject");
    if (!source) {
      if (source.error().kind == ErrorKind::refused && source.error().status == 404) {
        forget_incomplete(source_id);
        return;
      }
      m_mailbox.scope.log("Message", source_id, engine::ItemStatus::warning,
                          "The attachments an earlier run could not copy are still missing: " +
                              source.error().text);
      return;
    }
    const auto subject = base::string_member_or(*source, "subject", "No Subject");
    m_mailbox.scope.progress(50, "Migrating Messages", subject);
    const auto attachments = copy_attachments(m_mailbox, {m_folder.source_id, source_id},
                                              {m_folder.dest_id, copy->id}, AttachmentSet::missing);
    {
      std::lock_guard lock(m_completed_mutex);
      m_completed.insert(source_id);
    }
    if (!attachments.not_copied.empty()) {
      m_mailbox.scope.log("Message", subject, engine::ItemStatus::warning,
                          not_copied_text(attachments));
      return;
    }
    forget_incomplete(source_id);
    m_mailbox.scope.log("Message", subject, engine::ItemStatus::migrated,
                        "The attachments an earlier run could not copy were added");
  }

 private:
  // Whether complete() logged the message already in this run.
  bool was_completed(const std::string& source_id) const {
    std::lock_guard lock(m_completed_mutex);
    return m_completed.contains(source_id);
  }

  void mark_incomplete(const std::string& source_id) {
    if (auto kept = m_mailbox.scope.delta_store().mark_incomplete(m_collection, source_id); !kept) {
      std::cerr << "incomplete copy not written: " << kept.error().text << '\n';
    }
  }

  void forget_incomplete(const std::string& source_id) {
    if (auto kept = m_mailbox.scope.delta_store().forget_incomplete(m_collection, source_id);
        !kept) {
      std::cerr << "complete copy not written: " << kept.error().text << '\n';
    }
  }

  static std::string not_copied_text(const AttachmentResults& attachments) {
    std::string problems = "Attachments not copied: ";
    for (std::size_t i = 0; i < attachments.not_copied.size(); ++i) {
      problems += (i == 0 ? "" : "; ") + attachments.not_copied[i];
    }
    return problems;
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
      m_mailbox.scope.log("Message", subject, engine::ItemStatus::failed, updated.error().text);
      return false;
    }
    m_mailbox.scope.log("Message", subject, engine::ItemStatus::migrated);
    return true;
  }

  bool create(const std::string& subject, const std::string& source_id,
              const nlohmann::json& element) {
    auto request = net::Request::post(m_create_url);
    request.json_body(message_create_body(element, source_id));
    auto created = send_to_destination(std::move(request));
    if (!created) {
      m_mailbox.scope.log("Message", subject, engine::ItemStatus::failed, created.error().text);
      return false;
    }
    const auto reply = nlohmann::json::parse(created->bytes().value_or(""), nullptr, false);
    const auto new_id = base::string_member_or(reply, "id", "");
    const bool has_attachments =
        kit::flag_member(element, "hasAttachments") || refers_to_inline_content(element);
    if (new_id.empty()) {
      if (has_attachments) {
        // The copy carries its source's id, so the next run finds it and adds them.
        mark_incomplete(source_id);
        m_mailbox.scope.log(
            "Message", subject, engine::ItemStatus::warning,
            "The service did not give the new message's id, so its attachments were not "
            "copied");
      } else {
        m_mailbox.scope.log("Message", subject, engine::ItemStatus::migrated);
      }
      return true;
    }
    (void)m_copies.remember({source_id, std::nullopt}, new_id);
    if (!has_attachments) {
      m_mailbox.scope.log("Message", subject, engine::ItemStatus::migrated);
      return true;
    }
    const auto attachments = copy_attachments(m_mailbox, {m_folder.source_id, source_id},
                                              {m_folder.dest_id, new_id}, AttachmentSet::all);
    for (const auto& action : attachments.manual) {
      m_mailbox.scope.log("Attachment", action.attachment_name, engine::ItemStatus::manual_action,
                          "In the message \"" + subject + "\": " + action.reason);
    }
    if (attachments.not_copied.empty()) {
      m_mailbox.scope.log("Message", subject, engine::ItemStatus::migrated);
      return true;
    }
    mark_incomplete(source_id);
    m_mailbox.scope.log("Message", subject, engine::ItemStatus::warning,
                        not_copied_text(attachments));
    return true;
  }

  const MailboxContext& m_mailbox;
  const FolderPair& m_folder;
  kit::DestinationIndex m_copies;
  mutable std::mutex m_completed_mutex;
  std::set<std::string> m_completed;  // source ids that complete() handled in this run
  const std::string m_collection;
  const engine::DateWindow m_window;
  const std::string m_create_url;
};

// Runs `copy_one` for each element several at once and returns when each has been handled; false
// when one failed or the application is closing (what is left is not started).
template <class Element>
bool copy_each(const MailboxContext& mailbox, const std::vector<Element>& elements,
               const std::function<bool(const Element&)>& copy_one) {
  std::atomic<bool> every = true;
  kit::ItemTasks tasks(mailbox.scope.permits(), kit::k_mailbox_requests_in_flight);
  for (const auto& element : elements) {
    if (mailbox.scope.stop_requested()) {
      every = false;
      break;
    }
    tasks.submit([&copy_one, &element, &every] {
      if (!copy_one(element)) every = false;
    });
  }
  tasks.wait();
  return every;
}

// The first request of a folder's delta pass. The service takes the window's start as a
// $filter, and lists less, only for a folder that cannot reach its limit on such a listing.
std::string delta_first_url(const MailboxContext& mailbox, const FolderPair& folder,
                            const std::string& select) {
  auto url = mail_folder_url(mailbox.source_base, folder.source_id) + "/messages/delta?" + select;
  if (!folder.source_items || *folder.source_items > k_filtered_delta_limit) return url;
  if (const auto start =
          engine::build_start_filter(mailbox.scope.config(), engine::DateProperty::received);
      !start.empty()) {
    url += "&" + start;
  }
  return url;
}

void copy_messages(const MailboxContext& mailbox, const FolderPair& folder) {
  const auto& scope = mailbox.scope;
  const auto dest_folder = mail_folder_url(mailbox.dest_base, folder.dest_id);
  kit::DestinationIndex copies(kit::MatchRule::source_id_mark);
  if (folder.origin == FolderOrigin::existing) {
    auto listed = kit::index_marked_copies(scope.dest(), dest_folder + "/messages");
    if (!listed) {
      return kit::log_not_listed(scope, "Folder", folder.name, kit::ListedSide::destination,
                                 "the folder's messages", listed.error());
    }
    copies = std::move(*listed);
  }
  // The folder pair without a window: incomplete copies belong to it whatever the window.
  const auto collection = engine::delta_key(engine::DeltaCollection::mail_messages,
                                            mailbox.source_base, folder.source_id, dest_folder, "");
  MessageCopier copier(mailbox, folder, std::move(copies), collection);
  if (folder.origin == FolderOrigin::existing) {
    copy_each<std::string>(mailbox, scope.delta_store().incomplete_copies(collection),
                           [&copier](const std::string& source_id) {
                             copier.complete(source_id);
                             return true;
                           });
  }

  const auto select = "$select=" + std::string(k_message_select);
  const auto copy_page = [&](engine::DeltaListing listing,
                             const std::vector<nlohmann::json>& values) {
    return copy_each<nlohmann::json>(mailbox, values,
                                     [&copier, listing](const nlohmann::json& element) {
                                       return copier.copy(listing, element);
                                     });
  };
  Status listed;
  if (scope.config().delta_migration) {
    const auto key =
        engine::delta_key(engine::DeltaCollection::mail_messages, mailbox.source_base,
                          folder.source_id, dest_folder, engine::date_window_key(scope.config()));
    listed = engine::fetch_delta_pages(
        scope.source(), delta_first_url(mailbox, folder, select), key, scope.delta_store(),
        scope.delta_log("Folder", folder.name),
        [&](engine::DeltaListing listing,
            std::vector<nlohmann::json> values) -> Result<engine::PageApplied> {
          return copy_page(listing, values) ? engine::PageApplied::every_element
                                            : engine::PageApplied::some_failed;
        });
  } else {
    auto url = mail_folder_url(mailbox.source_base, folder.source_id) + "/messages?" + select +
               "&$top=" + std::string(k_message_page_size);
    if (const auto window =
            engine::build_date_filter(scope.config(), engine::DateProperty::received);
        !window.empty()) {
      url += "&" + window;
    }
    auto walked = graph::for_each_page(
        scope.source(), url, [&](std::vector<nlohmann::json> values) -> Status {
          (void)copy_page(engine::DeltaListing::whole_collection, values);
          return {};
        });
    if (!walked) listed = fail(walked.error());
  }
  if (!listed) {
    kit::log_not_listed(scope, "Folder", folder.name, kit::ListedSide::source,
                        "all of the folder's messages", listed.error());
  }
}

// A child folder found at the source, not yet created at the destination.
struct PendingChild {
  std::string parent_dest_id;
  std::string source_id;
  std::string name;
  std::optional<std::uint64_t> source_items;
};

}  // namespace

std::optional<std::uint64_t> folder_item_count(const nlohmann::json& folder) {
  const auto count = folder.is_object() ? folder.find("totalItemCount") : folder.end();
  if (count == folder.end() || !count->is_number_unsigned()) return std::nullopt;
  return count->get<std::uint64_t>();
}

void migrate_mail_folder(const MailboxContext& mailbox, const FolderPair& folder) {
  const FolderExclusions exclusions(mailbox.scope.config().folder_exclusions);
  // Children still to copy, the next one last: the tree is walked depth first without recursion,
  // so no depth of folders can exhaust the stack.
  std::vector<PendingChild> pending;

  const auto copy_folder = [&](const FolderPair& current) {
    if (const auto stop = mailbox.scope.threshold_reached()) {
      mailbox.scope.log("Mailbox", "Error Threshold", engine::ItemStatus::failed, *stop);
      return;
    }
    copy_messages(mailbox, current);
    auto children = graph::fetch_all_pages(
        mailbox.scope.source(), mail_folder_url(mailbox.source_base, current.source_id) +
                                    "/childFolders?$select=" + std::string(k_folder_select) +
                                    "&$top=100");
    if (!children) {
      return kit::log_not_listed(mailbox.scope, "Folder", current.name, kit::ListedSide::source,
                                 "the folder's child folders", children.error());
    }
    for (auto child = children->rbegin(); child != children->rend(); ++child) {
      pending.push_back({current.dest_id, base::string_member_or(*child, "id", ""),
                         base::string_member_or(*child, "displayName", "Unknown Folder"),
                         folder_item_count(*child)});
    }
  };

  copy_folder(folder);
  while (!pending.empty()) {
    const auto child = std::move(pending.back());
    pending.pop_back();
    if (exclusions.excludes(child.name)) {
      mailbox.scope.log("Folder", child.name, engine::ItemStatus::skipped, "Excluded by config");
      continue;
    }
    mailbox.scope.progress(40, "Creating Folder: " + child.name, child.name);
    auto created = create_mail_folder(mailbox.scope.dest(), mailbox.dest_base, child.parent_dest_id,
                                      child.name);
    if (!created) {
      mailbox.scope.log("Folder", child.name, engine::ItemStatus::failed, created.error().text);
      continue;
    }
    log_folder(mailbox, "Folder", child.name, created->origin);
    mailbox.folders.add(child.source_id, created->id);
    copy_folder({child.source_id, created->id, child.name, created->origin, child.source_items});
  }
}

}  // namespace halvora::workloads::mail
