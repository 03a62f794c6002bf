/*
 * Copies the events of one mailbox's calendar to the other mailbox, several at a time. Both sides
 * are listed first, and if either listing fails the stage logs one entry and copies nothing. Each
 * event then becomes a task that reports progress, copies the event with the help of the shared
 * index and logs its own outcome.
 */
#include "halvora/workloads/calendar/event_copy.hpp"
#include "halvora/workloads/kit/item_tasks.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

void migrate_calendars(const MailboxContext& mailbox) {
  const auto& scope = mailbox.scope;
  const calendar::CalendarPair calendars{scope.source(), scope.dest(),
                                         mailbox.source_base + "/events",
                                         mailbox.dest_base + "/events", scope.clock().system_now()};
  const auto events = calendar::list_events(calendars, "");
  if (!events) {
    return kit::log_not_listed(scope, "Calendar", "Calendar events", kit::ListedSide::source,
                               "the calendar's events", events.error());
  }
  auto copies = kit::index_marked_copies(calendars.dest, calendars.dest_events);
  if (!copies) {
    return kit::log_not_listed(scope, "Calendar", "Calendar events", kit::ListedSide::destination,
                               "the calendar's events", copies.error());
  }
  // Events are copied several at once; the index is safe to share, and each event finds only its
  // own copy there, so no event is created twice.
  kit::ItemTasks tasks(scope.permits(), kit::k_mailbox_requests_in_flight);
  for (const auto& event : *events) {
    // A stop only ends the submitting; tasks already submitted still finish in wait().
    if (scope.stop_requested()) break;
    // The captured references stay valid even if this loop throws: `tasks` is declared last, so
    // its destructor waits for running copies before the events and the index go.
    tasks.submit([&mailbox, &calendars, &event, &copies] {
      const auto name = event.subject.value_or("Calendar Event");
      mailbox.scope.progress(70, "Migrating Calendars", name);
      const auto outcome = calendar::copy_event(calendars, event, *copies);
      mailbox.scope.log("Calendar", name, outcome.status, outcome.message);
    });
  }
  tasks.wait();
}

}  // namespace halvora::workloads::mail
