#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halvora/workloads/mail/mail_folder.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

// "migration-progress" for the mapping of this mailbox; a refused event changes nothing.
void report_progress(const MailboxContext& mailbox, double progress, std::string status,
                     std::string item);

// One item of the mapping's report. The error text is stored with every URL in it redacted.
void log_item(const MailboxContext& mailbox, std::string_view item_type, std::string_view item_name,
              engine::ItemStatus status, std::optional<std::string_view> error = std::nullopt);

// The entry of the destination folder that receives a source folder: "Migrated" when this run
// created it, "Skipped" when it was there already, so that a run counts only what it did.
void log_folder(const MailboxContext& mailbox, std::string_view item_type, std::string_view name,
                FolderOrigin origin);

// The entry of a listing that failed: (item type, what could not be listed, "Failed",
// "Listing failed: {error}").
void log_listing_failure(const MailboxContext& mailbox, std::string_view item_type,
                         std::string_view what, std::string_view error);

}  // namespace halvora::workloads::mail
