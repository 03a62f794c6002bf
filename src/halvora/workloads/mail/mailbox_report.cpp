/*
 * Maps where a destination folder came from to the status of its report entry; a reused folder
 * also gets the same-name skip text as its reason.
 */
#include "halvora/workloads/mail/mailbox_report.hpp"

namespace halvora::workloads::mail {

void log_folder(const MailboxContext& mailbox, std::string_view item_type, std::string_view name,
                FolderOrigin origin) {
  if (origin == FolderOrigin::created) {
    mailbox.scope.log(item_type, name, engine::ItemStatus::migrated);
  } else {
    mailbox.scope.log(item_type, name, engine::ItemStatus::skipped,
                      engine::skip_text(engine::SkipReason::same_name));
  }
}

}  // namespace halvora::workloads::mail
