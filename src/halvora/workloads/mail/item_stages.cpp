// The stages whose collections are flat: contacts, categories and inbox rules.
#include <array>

#include "halvora/workloads/kit/collection_copy.hpp"
#include "halvora/workloads/kit/item_tasks.hpp"
#include "halvora/workloads/mail/inbox_rules.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

namespace {

constexpr std::array<std::string_view, 1> k_id_only = {"id"};

// One of the mailbox's flat collections, at the same path on both sides, its elements named by
// their "displayName".
struct MailboxRow {
  std::string_view path;  // appended to both mailboxes' URLs: "/contacts"
  std::string_view default_name;
  std::string_view status;
  double progress = 0;
  std::string_view item_type;
  std::string_view collection_name;
  std::string_view listed_as;
  kit::MatchRule match = kit::MatchRule::source_id_mark;
  std::size_t in_flight = 1;
};

// Every copy of a contact carries the id of its source contact.
constexpr MailboxRow k_contacts{
    .path = "/contacts",
    .default_name = "Contact",
    .status = "Migrating Contacts",
    .progress = 85,
    .item_type = "Contact",
    .collection_name = "Contacts",
    .listed_as = "the contacts",
    .match = kit::MatchRule::source_id_mark,
    .in_flight = kit::k_mailbox_requests_in_flight,
};

// Every new mailbox has the default categories already: those are found there, not failed.
// Categories take no extended properties; the service refuses a second one of a name.
constexpr MailboxRow k_categories{
    .path = "/outlook/masterCategories",
    .default_name = "Category",
    .status = "Migrating Categories",
    .progress = 90,
    .item_type = "Category",
    .collection_name = "Categories",
    .listed_as = "the categories",
    .match = kit::MatchRule::conflict,
};

// Rules take no extended properties: a rule of the same name at the destination is the copy.
constexpr MailboxRow k_inbox_rules{
    .path = "/mailFolders/inbox/messageRules",
    .default_name = "Rule",
    .status = "Migrating Mailbox Rules",
    .progress = 99,
    .item_type = "Rule",
    .collection_name = "Inbox rules",
    .listed_as = "the inbox rules",
    .match = kit::MatchRule::nth_of_name,
};

void copy_row(const MailboxContext& mailbox, const MailboxRow& row,
              const kit::CollectionHooks& hooks = {}) {
  kit::Collection collection;
  collection.source_url = mailbox.source_base + std::string(row.path);
  collection.dest_url = mailbox.dest_base + std::string(row.path);
  collection.name_property = "displayName";
  collection.default_name = row.default_name;
  collection.item_type = row.item_type;
  collection.collection_name = row.collection_name;
  collection.removed = k_id_only;
  collection.listed_as = row.listed_as;
  collection.match = row.match;
  collection.in_flight = row.in_flight;
  collection.progress_status = std::string(row.status);
  collection.progress = row.progress;
  (void)kit::copy_collection(mailbox.scope, collection, hooks);
}

}  // namespace

void migrate_contacts(const MailboxContext& mailbox) { copy_row(mailbox, k_contacts); }

void migrate_categories(const MailboxContext& mailbox) { copy_row(mailbox, k_categories); }

void migrate_inbox_rules(const MailboxContext& mailbox) {
  kit::CollectionHooks hooks;
  hooks.prepare = [&mailbox](nlohmann::json rule) {
    return rule_for_destination(std::move(rule), mailbox.folders);
  };
  copy_row(mailbox, k_inbox_rules, hooks);
}

}  // namespace halvora::workloads::mail
