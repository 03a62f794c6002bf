#include "halvora/workloads/calendar/event_copy.hpp"
#include "halvora/workloads/kit/item_tasks.hpp"
#include "halvora/workloads/mail/mailbox_report.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

void migrate_calendars(const MailboxContext& mailbox) {
  const auto& scope = mailbox.scope;
  const calendar::CalendarPair calendars{scope.source(), scope.dest(),
                                         mailbox.source_base + "/events",
                                         mailbox.dest_base + "/events", scope.clock().system_now()};
  const auto events = calendar::list_events(calendars, "");
  if (!events) {
    log_listing_failure(mailbox, "Calendar", "Calendar events", events.error().text);
    return;
  }
  auto copied = calendar::list_copied_events(calendars);
  if (!copied) {
    mailbox.scope.log("Calendar", "Calendar events", engine::ItemStatus::failed,
                      kit::copies_not_listed("The calendar's events", copied.error().text));
    return;
  }
  // Events are copied several at once; each sees only its own earlier copy, so the tasks share
  // nothing but what they read.
  kit::ItemTasks tasks(scope.permits(), kit::k_mailbox_requests_in_flight);
  for (const auto& event : *events) {
    if (scope.stop_requested()) break;
    kit::CopiedItems earlier;
    if (const auto found = copied->find(event.id); found != copied->end()) earlier.insert(*found);
    tasks.submit([&mailbox, &calendars, &event, earlier = std::move(earlier)]() mutable {
      const auto name = event.subject.value_or("Calendar Event");
      mailbox.scope.progress(70, "Migrating Calendars", name);
      const auto outcome = calendar::copy_event(calendars, event, earlier);
      mailbox.scope.log("Calendar", name, outcome.status, outcome.message);
    });
  }
  tasks.wait();
}

}  // namespace halvora::workloads::mail
