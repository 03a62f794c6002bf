#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::group_mail {

// The handler of the workload "group_mailboxes": copies the conversations (every thread with its
// posts) and the calendar of the Microsoft 365 group whose mail address is the mapping's source
// address into the group of its destination address, as `contentToMigrate` selects them
// ("Migrate Group Conversations", "Migrate Group Calendar"), threads and events within the run's
// date window. Conversations are copied several at once, at most four for the group's mailbox,
// each holding one permit of the run, so their entries come in the order they end; events are
// copied one after the other, each holding one permit. A stop request ends the stage at its next
// conversation or event.
//
// A group that cannot be found on either side is one "Failed" item with the reason, and nothing
// is copied. The service lets only a signed-in user read or write a group's conversations and
// calendar: when an application-only sign-in is refused, the stage logs one "Manual Action
// Required" item that asks for a delegated sign-in of a group member, not a failure per item.
// Items are logged with the report; the handler itself always succeeds.
//
// A second run adds nothing twice: every copied post and event carries its source's id. A
// conversation whose posts were all copied before, and an event copied before, are "Skipped"; the
// posts written at the source since a conversation was copied are added to its copy as replies.
Status migrate_group_mailboxes(engine::Scope& scope);

}  // namespace halvora::workloads::group_mail
