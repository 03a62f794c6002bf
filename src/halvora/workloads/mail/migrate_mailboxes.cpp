/*
 * Runs one mailbox copy from start to end. A single MailboxContext, with the folder map inside it,
 * passes through the steps: the root folder, the top-level folders with their subtrees, the
 * archive, then the item stages. Only a failure to get the root folder ends the run with an error;
 * the folder and archive steps write their failures to the report and let the next step go on. The
 * item stages come last because the inbox rules need the folder map that the folder steps fill.
 */
#include "halvora/workloads/mail/migrate_mailboxes.hpp"

#include "halvora/base/json_args.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/workloads/kit/json_members.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/mail/folder_exclusions.hpp"
#include "halvora/workloads/mail/mail_folder.hpp"
#include "halvora/workloads/mail/mail_folder_copy.hpp"
#include "halvora/workloads/mail/mailbox_report.hpp"
#include "halvora/workloads/mail/mailbox_urls.hpp"

namespace halvora::workloads::mail {

namespace {

// The well-known name of the archive mailbox's root folder.
constexpr const char* k_archive_root = "archivemsgfolderroot";

void copy_top_level_folders(const MailboxContext& mailbox, const std::string& root_id) {
  // The listing is read to its end before the first folder is copied, so a failure on a later page
  // copies no top-level folder; the archive and item stages still run.
  auto folders = graph::fetch_all_pages(
      mailbox.scope.source(),
      mailbox.source_base + "/mailFolders?$select=" + std::string(k_folder_select) + "&$top=100");
  if (!folders) {
    return kit::log_not_listed(mailbox.scope, "Mailbox", "Mail folders", kit::ListedSide::source,
                               "the mail folders", folders.error());
  }
  const FolderExclusions exclusions(mailbox.scope.config().folder_exclusions);
  for (const auto& source : *folders) {
    const auto name = base::string_member_or(source, "displayName", "Unknown");
    // An exclusion also leaves out the folder's subtree, which is reached only through
    // migrate_mail_folder.
    if (exclusions.excludes(name)) {
      mailbox.scope.log("Folder", name, engine::ItemStatus::skipped, "Excluded by config");
      continue;
    }
    const auto source_id = base::string_member_or(source, "id", "");
    mailbox.scope.progress(20, "Processing Root Folder: " + name, "");
    auto created = create_mail_folder(mailbox.scope.dest(), mailbox.dest_base, root_id, name);
    if (!created) {
      mailbox.scope.log("Folder", name, engine::ItemStatus::failed, created.error().text);
      continue;
    }
    log_folder(mailbox, "Folder", name, created->origin);
    // Recorded before the subtree is copied, so the entry is there even when messages in the
    // folder fail.
    mailbox.folders.add(source_id, created->id);
    migrate_mail_folder(mailbox,
                        {source_id, created->id, name, created->origin, folder_item_count(source)});
  }
}

void copy_archive(const MailboxContext& mailbox, const std::string& root_id) {
  auto probe = mailbox.scope.source().call(
      net::Request::get(mail_folder_url(mailbox.source_base, k_archive_root)));
  // Only a plain "not found" means that the user has no archive mailbox; anything else leaves
  // an archive that may exist uncopied, which the report must say.
  if (!probe) {
    mailbox.scope.log(
        "Archive", "ArchiveMsgFolderRoot", engine::ItemStatus::warning,
        "Could not find out whether there is an archive mailbox: " + probe.error().text);
    return;
  }
  // Checked before the general success test, which would report a user without an archive as a
  // warning.
  if (probe->status() == 404) return;
  if (!net::is_success(probe->status())) {
    mailbox.scope.log(
        "Archive", "ArchiveMsgFolderRoot", engine::ItemStatus::warning,
        "Could not find out whether there is an archive mailbox: " + graph::refusal(*probe).text);
    return;
  }
  // An unreadable answer becomes a null value: the copy still runs, with no known item count and
  // the well-known name as the map key.
  const auto archive = probe->json().value_or(nlohmann::json());
  auto created =
      create_mail_folder(mailbox.scope.dest(), mailbox.dest_base, root_id, k_archive_folder_name);
  if (!created) {
    mailbox.scope.log("Archive", "ArchiveMsgFolderRoot", engine::ItemStatus::failed,
                      "Failed to create destination archive folder");
    return;
  }
  log_folder(mailbox, "Archive", "ArchiveMsgFolderRoot", created->origin);
  // The map takes the archive's real id when the answer gives one, while the copy below addresses
  // the folder by its well-known name.
  mailbox.folders.add(base::string_member_or(archive, "id", k_archive_root), created->id);
  migrate_mail_folder(mailbox, {k_archive_root, created->id, k_archive_folder_name, created->origin,
                                folder_item_count(archive)});
}

}  // namespace

Status migrate_mailboxes(engine::Scope& scope) {
  // Lives in this function and is held by reference in the context, so the stages must be done
  // with it before the return.
  FolderMap folders;
  const MailboxContext mailbox{
      scope,
      mailbox_base_url(scope.settings(), scope.source().account_kind(), scope.mapping().source_id),
      mailbox_base_url(scope.settings(), scope.dest().account_kind(), scope.mapping().dest_id),
      folders};

  mailbox.scope.progress(10, "Creating Root Folder", k_root_folder_name);
  auto root =
      create_mail_folder(mailbox.scope.dest(), mailbox.dest_base, std::nullopt, k_root_folder_name);
  if (!root) return fail("Failed to create Talmaris-Migrate folder: " + root.error().text);

  copy_top_level_folders(mailbox, root->id);
  copy_archive(mailbox, root->id);
  migrate_item_stages(mailbox);
  return {};
}

}  // namespace halvora::workloads::mail
