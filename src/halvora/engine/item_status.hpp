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

// Why an item is logged "Skipped" because the destination has it already. The text is the
// report's one wording of that reason, whichever workload found the item.
enum class SkipReason {
  copied_before,   // "Already copied by an earlier run": the copy it made is there
  same_name,       // "Already at the destination under this name"
  same_address,    // "Already at the destination under this address"
  same_content,    // "Already at the destination with the same content"
  already_member,  // "Already a member at the destination"
};

std::string_view skip_text(SkipReason reason);

// Whether an item of this status counts in a report's `items_count` (migrated and failed ones).
constexpr bool counts_as_item(ItemStatus status) {
  return status == ItemStatus::migrated || status == ItemStatus::failed;
}

}  // namespace halvora::engine
