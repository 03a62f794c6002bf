#pragma once

#include <optional>
#include <string_view>

namespace halvora::engine {

// The status of one logged item of a report; its text is the report's word for it.
enum class ItemStatus {
  migrated,             // "Migrated"
  failed,               // "Failed"
  skipped,              // "Skipped"
  warning,              // "Warning"
  manual_action,        // "Manual Action Required"
  migrated_disabled,    // "Migrated (Disabled)": created switched off, so it cannot act yet
  messages_restricted,  // "Messages API Restricted (Requires Export License)"
  creating,             // "Creating": about to be created (a group that a plan needs)
  created_folder,       // "Created Folder": a public folder the sidecar made
  completed,            // "Completed": a step that ended, or found nothing to do
};

std::string_view status_text(ItemStatus status);

// The status whose text is exactly `text`; nothing for any other word.
std::optional<ItemStatus> item_status_of(std::string_view text);

// Whether an item of this status counts in a report's `items_count` (migrated and failed ones).
constexpr bool counts_as_item(ItemStatus status) {
  return status == ItemStatus::migrated || status == ItemStatus::failed;
}

}  // namespace halvora::engine
