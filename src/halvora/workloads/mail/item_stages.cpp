// The stages whose collections are flat: contacts, categories and inbox rules.
#include <array>

#include "halvora/workloads/kit/item_tasks.hpp"
#include "halvora/workloads/mail/inbox_rules.hpp"
#include "halvora/workloads/mail/item_copy.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

namespace {

constexpr std::array<std::string_view, 1> k_id_only = {"id"};

// Every copy of a contact carries the id of its source contact.
constexpr ItemRow k_contacts{
    .collection_path = "/contacts",
    .name_property = "displayName",
    .default_name = "Contact",
    .status = "Migrating Contacts",
    .progress = 85,
    .item_type = "Contact",
    .collection_name = "Contacts",
    .removed = k_id_only,
    .known_by = KnownBy::source_id,
    .in_flight = kit::k_mailbox_requests_in_flight,
};

// Every new mailbox has the default categories already: those are found there, not failed.
// Categories take no extended properties; the service refuses a second one of a name.
constexpr ItemRow k_categories{
    .collection_path = "/outlook/masterCategories",
    .name_property = "displayName",
    .default_name = "Category",
    .status = "Migrating Categories",
    .progress = 90,
    .item_type = "Category",
    .collection_name = "Categories",
    .removed = k_id_only,
    .known_by = KnownBy::conflict,
};

// Rules take no extended properties: a rule of the same name at the destination is the copy.
constexpr ItemRow k_inbox_rules{
    .collection_path = "/mailFolders/inbox/messageRules",
    .name_property = "displayName",
    .default_name = "Rule",
    .status = "Migrating Mailbox Rules",
    .progress = 99,
    .item_type = "Rule",
    .collection_name = "Inbox rules",
    .removed = k_id_only,
    .known_by = KnownBy::name,
};

}  // namespace

void migrate_contacts(const MailboxContext& mailbox) { copy_mailbox_items(mailbox, k_contacts); }

void migrate_categories(const MailboxContext& mailbox) {
  copy_mailbox_items(mailbox, k_categories);
}

void migrate_inbox_rules(const MailboxContext& mailbox) {
  copy_mailbox_items(mailbox, k_inbox_rules, [&mailbox](nlohmann::json rule) {
    return rule_for_destination(std::move(rule), mailbox.folders);
  });
}

}  // namespace halvora::workloads::mail
