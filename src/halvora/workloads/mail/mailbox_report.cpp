#include "halvora/workloads/mail/mailbox_report.hpp"

namespace halvora::workloads::mail {

void log_folder(const MailboxContext& mailbox, std::string_view item_type, std::string_view name,
                FolderOrigin origin) {
  if (origin == FolderOrigin::created) {
    mailbox.scope.log(item_type, name, engine::ItemStatus::migrated);
  } else {
    mailbox.scope.log(item_type, name, engine::ItemStatus::skipped, "Already at the destination");
  }
}

void log_listing_failure(const MailboxContext& mailbox, std::string_view item_type,
                         std::string_view what, std::string_view error) {
  mailbox.scope.log(item_type, what, engine::ItemStatus::failed,
                    "Listing failed: " + std::string(error));
}

}  // namespace halvora::workloads::mail
