#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "halvora/engine/scope.hpp"

namespace halvora::workloads::mail {

// The destination folders that this copy of a mailbox created or reused, by source folder id.
// The folder copy fills it; the inbox-rules stage rewrites the folder ids of its actions with it.
class FolderMap {
 public:
  void add(std::string source_id, std::string dest_id) {
    std::lock_guard lock(m_mutex);
    m_folders.insert_or_assign(std::move(source_id), std::move(dest_id));
  }
  std::optional<std::string> find(std::string_view source_id) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_folders.find(source_id);
    if (it == m_folders.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::string, std::less<>> m_folders;
};

// What the stages of one mailbox's copy share.
struct MailboxContext {
  const engine::Scope& scope;
  std::string source_base;  // "{graph}/v1.0/me" or "{graph}/v1.0/users/{source_id}"
  std::string dest_base;    // the same for the destination
  FolderMap& folders;
};

// The item stages that follow the mail folders, in the order the mailbox copy runs them; each
// logs its own items and ends when its last item is handled. An item that an earlier run over
// the same mapping copied is found and "Skipped", left as its copy is: events, contacts and
// tasks by the source id their copies carry, categories by the service's refusal of a second one,
// inbox rules and To Do lists by their names (the destination's own default list is never taken
// for a copy).
void migrate_calendars(const MailboxContext& mailbox);
void migrate_contacts(const MailboxContext& mailbox);
void migrate_categories(const MailboxContext& mailbox);
void migrate_inbox_rules(const MailboxContext& mailbox);
void migrate_task_lists(const MailboxContext& mailbox);

// The item stages that `itemsToMigrate` selects, in that order: each runs when the list is empty
// or holds its gate exactly ("Calendars", "Contacts", "Rules & Permissions" for categories and
// inbox rules together, "Tasks").
void migrate_item_stages(const MailboxContext& mailbox);

}  // namespace halvora::workloads::mail
