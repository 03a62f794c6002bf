#include "halvora/workloads/mail/mailbox_report.hpp"

#include "halvora/base/redaction.hpp"
#include "halvora/engine/progress.hpp"

namespace halvora::workloads::mail {

void report_progress(const MailboxContext& mailbox, double progress, std::string status,
                     std::string item) {
  (void)engine::emit_event(
      mailbox.call.events, engine::k_migration_progress,
      {mailbox.call.mapping_label, progress, std::move(status), std::move(item)});
}

void log_item(const MailboxContext& mailbox, std::string_view item_type, std::string_view item_name,
              engine::ItemStatus status, std::optional<std::string_view> error) {
  if (!error) {
    mailbox.call.reports.add_report_log(mailbox.call.report_id, item_type, item_name, status);
    return;
  }
  const auto redacted = base::redact_urls_in_text(*error);
  mailbox.call.reports.add_report_log(mailbox.call.report_id, item_type, item_name, status,
                                      redacted);
}

void log_listing_failure(const MailboxContext& mailbox, std::string_view item_type,
                         std::string_view what, std::string_view error) {
  log_item(mailbox, item_type, what, engine::ItemStatus::failed,
           "Listing failed: " + std::string(error));
}

}  // namespace halvora::workloads::mail
