#include "halvora/base/semaphore.hpp"
#include "halvora/workloads/calendar/event_copy.hpp"
#include "halvora/workloads/mail/item_copy.hpp"
#include "halvora/workloads/mail/mailbox_report.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

void migrate_calendars(const MailboxContext& mailbox) {
  auto& call = mailbox.call;
  const calendar::CalendarPair calendars{mailbox.connection,
                                         call.source_credential,
                                         call.dest_credential,
                                         mailbox.source_base + "/events",
                                         mailbox.dest_base + "/events",
                                         call.clock.system_now()};
  const auto events = calendar::list_events(calendars, "");
  if (!events) {
    log_listing_failure(mailbox, "Calendar", "Calendar events", events.error().text);
    return;
  }
  auto copied = calendar::list_copied_events(calendars);
  if (!copied) {
    log_item(mailbox, "Calendar", "Calendar events", "Failed",
             source_ids::copies_not_listed("The calendar's events", copied.error().text));
    return;
  }
  for (const auto& event : *events) {
    const auto name = event.subject.value_or("Calendar Event");
    report_progress(mailbox, 70, "Migrating Calendars", name);
    const base::Permit permit(call.permits);
    const auto outcome = calendar::copy_event(calendars, event, *copied);
    log_item(mailbox, "Calendar", name, outcome.status, outcome.message);
  }
}

}  // namespace halvora::workloads::mail
