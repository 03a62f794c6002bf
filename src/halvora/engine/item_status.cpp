/*
 * Translates statuses and skip reasons into the words of the report, and a status word back into
 * its status. One table per enum serves the lookups, which go through its rows in order.
 */
#include "halvora/engine/item_status.hpp"

#include <array>
#include <utility>

namespace halvora::engine {

namespace {

// Both directions read this table, so a changed text also changes which word `item_status_of`
// accepts. A new enumerator needs a row here and a larger array size.
constexpr std::array<std::pair<ItemStatus, std::string_view>, 10> k_texts{{
    {ItemStatus::migrated, "Migrated"},
    {ItemStatus::failed, "Failed"},
    {ItemStatus::skipped, "Skipped"},
    {ItemStatus::warning, "Warning"},
    {ItemStatus::manual_action, "Manual Action Required"},
    {ItemStatus::migrated_disabled, "Migrated (Disabled)"},
    {ItemStatus::messages_restricted, "Messages API Restricted (Requires Export License)"},
    {ItemStatus::creating, "Creating"},
    {ItemStatus::created_folder, "Created Folder"},
    {ItemStatus::completed, "Completed"},
}};

constexpr std::array<std::pair<SkipReason, std::string_view>, 5> k_skip_texts{{
    {SkipReason::copied_before, "Already copied by an earlier run"},
    {SkipReason::same_name, "Already at the destination under this name"},
    {SkipReason::same_address, "Already at the destination under this address"},
    {SkipReason::same_content, "Already at the destination with the same content"},
    {SkipReason::already_member, "Already a member at the destination"},
}};

}  // namespace

std::string_view status_text(ItemStatus status) {
  for (const auto& [value, text] : k_texts) {
    if (value == status) return text;
  }
  // Reached only by a value without a row; the caller then gets empty text, not an error.
  return {};
}

std::string_view skip_text(SkipReason reason) {
  for (const auto& [value, text] : k_skip_texts) {
    if (value == reason) return text;
  }
  return {};
}

std::optional<ItemStatus> item_status_of(std::string_view text) {
  for (const auto& [value, word] : k_texts) {
    // The match is exact, case included: "Failed" is found, "failed" is not.
    if (word == text) return value;
  }
  return std::nullopt;
}

}  // namespace halvora::engine
