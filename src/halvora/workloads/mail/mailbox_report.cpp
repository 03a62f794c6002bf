#include "halvora/workloads/mail/mailbox_report.hpp"

namespace halvora::workloads::mail {

void report_progress(const MailboxContext& mailbox, double progress, std::string status,
                     std::string item) {
  mailbox.scope.progress(progress, std::move(status), std::move(item));
}

void log_item(const MailboxContext& mailbox, std::string_view item_type, std::string_view item_name,
              engine::ItemStatus status, std::optional<std::string_view> error) {
  mailbox.scope.log(item_type, item_name, status, error);
}

void log_folder(const MailboxContext& mailbox, std::string_view item_type, std::string_view name,
                FolderOrigin origin) {
  if (origin == FolderOrigin::created) {
    log_item(mailbox, item_type, name, engine::ItemStatus::migrated);
  } else {
    log_item(mailbox, item_type, name, engine::ItemStatus::skipped, "Already at the destination");
  }
}

void log_listing_failure(const MailboxContext& mailbox, std::string_view item_type,
                         std::string_view what, std::string_view error) {
  log_item(mailbox, item_type, what, engine::ItemStatus::failed,
           "Listing failed: " + std::string(error));
}

}  // namespace halvora::workloads::mail
