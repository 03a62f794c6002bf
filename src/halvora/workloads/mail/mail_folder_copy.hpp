#pragma once

#include <string>

#include "halvora/workloads/mail/mail_folder.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

// A source folder and the destination folder that receives it.
struct FolderPair {
  std::string source_id;  // an id or a well-known name ("archivemsgfolderroot")
  std::string dest_id;
  std::string name;  // for the report
  FolderOrigin origin = FolderOrigin::created;
};

// Copies a source folder into its destination folder, then its whole subtree, depth first: for
// each folder, first the error threshold (once reached, a "Mailbox" "Error Threshold" item and
// nothing of that folder or below), then its messages page by page, then each child folder that
// the exclusions do not name, created (or found) under the destination folder. Every message,
// child folder and failed listing is one item of the report; every folder made or reused goes
// into the mailbox's FolderMap.
//
// A message that an earlier run copied into the destination folder (known by the source id it
// carries) is not created again: a full pass logs it "Skipped", a delta pass that offers it as
// changed brings its read state, flag, categories and importance up to date.
void migrate_mail_folder(const MailboxContext& mailbox, const FolderPair& folder);

}  // namespace halvora::workloads::mail
