#pragma once

#include <string_view>

#include "halvora/workloads/mail/mail_folder.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

// The entry of the destination folder that receives a source folder: "Migrated" when this run
// created it, "Skipped" when a folder of its name was there already, so that a run counts only
// what it did.
void log_folder(const MailboxContext& mailbox, std::string_view item_type, std::string_view name,
                FolderOrigin origin);

}  // namespace halvora::workloads::mail
