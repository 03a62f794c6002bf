#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

// How a later run knows that an element is at the destination already, so it is not made twice.
enum class KnownBy {
  conflict,   // the service refuses a second one with 409 Conflict (categories, by name)
  source_id,  // each copy carries the id of its source element (contacts)
  name,       // a destination element of the same name (inbox rules, which carry nothing else)
};

// One flat collection of a mailbox that is copied element by element into the same collection
// of the destination mailbox.
struct ItemRow {
  std::string_view collection_path;  // appended to both base URLs: "/contacts"
  std::string_view name_property;    // names an element in progress events and the report
  std::string_view default_name;     // when that property is missing or not a string
  std::string_view status;           // progress status text
  double progress = 0;
  std::string_view item_type;                 // the report's item type
  std::string_view collection_name;           // the report's item name when the listing fails
  std::span<const std::string_view> removed;  // members left out of the copy
  KnownBy known_by = KnownBy::source_id;
  // How many elements are copied at once (1: one after the other, in the listing's order).
  std::size_t in_flight = 1;
};

// Instead of a create request: the status and message an element is logged with.
struct ItemVerdict {
  engine::ItemStatus status;
  std::string message;
};

// Turns an element (already without the row's removed members) into the body of its create
// request, or says why it is not sent.
using PrepareItem = std::function<std::expected<nlohmann::json, ItemVerdict>(nlohmann::json)>;

// Copies the row's collection page by page, up to the row's `in_flight` elements at once: for
// each element, a progress event, one permit of the run while it is prepared and sent, and one
// report entry (in the order the copies end): "Migrated", "Failed" with the error
// text, the verdict of `prepare`, or "Skipped" for an element that the destination has already
// (known as the row says; a run over the same mapping adds nothing twice, and leaves what it
// finds as it is). A listing that fails, of the source or of what the destination has, logs one
// "Failed" entry naming the collection and why, and nothing of it is copied.
void copy_mailbox_items(const MailboxContext& mailbox, const ItemRow& row,
                        const PrepareItem& prepare = {});

// The entry of a listing that failed: (item type, what could not be listed, "Failed",
// "Listing failed: {error}").
void log_listing_failure(const MailboxContext& mailbox, std::string_view item_type,
                         std::string_view what, std::string_view error);

}  // namespace halvora::workloads::mail
