/*
 * Runs the calendar, contact, category, rule and task stages that the configuration selects, one
 * after another in a fixed order.
 */
#include <algorithm>
#include <string_view>

#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

namespace {

bool selected(const engine::MigrationConfig& config, std::string_view gate) {
  // An empty list selects every stage; otherwise an entry must equal the gate exactly, case
  // included.
  const auto& items = config.items_to_migrate;
  return items.empty() || std::ranges::find(items, gate) != items.end();
}

}  // namespace

void migrate_item_stages(const MailboxContext& mailbox) {
  const auto& config = mailbox.scope.config();
  if (selected(config, "Calendars")) migrate_calendars(mailbox);
  if (selected(config, "Contacts")) migrate_contacts(mailbox);
  if (selected(config, "Rules & Permissions")) {
    migrate_categories(mailbox);
    // Reads mailbox.folders, so the mail folders must have been copied before.
    migrate_inbox_rules(mailbox);
  }
  if (selected(config, "Tasks")) migrate_task_lists(mailbox);
}

}  // namespace halvora::workloads::mail
