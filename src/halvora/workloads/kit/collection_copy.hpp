#pragma once

// Copies one flat collection of the source into its counterpart at the destination, element by
// element: contacts, categories, inbox rules and To Do tasks of a mailbox, the items of a
// SharePoint list.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "halvora/engine/item_status.hpp"
#include "halvora/engine/scope.hpp"
#include "halvora/workloads/kit/already_there.hpp"

namespace halvora::workloads::kit {

// How the copy knows that an element is at the destination already (see already_there.hpp).
enum class KnownBy {
  nothing,     // the destination collection was just made: nothing of it is there yet
  conflict,    // the service refuses a second one with 409 Conflict (mail categories, by name)
  source_id,   // each copy carries the id of its source element (see CollectionHooks::list_copies)
  name,        // a destination element of the same name (read at the top of each element)
  stored_map,  // the hooks' `stored_copy` names the copy, and the destination still holds it
};

struct Collection {
  std::string source_url;  // listed page by page, used as it is
  std::string dest_url;    // elements are created here; listed (without a query) for what it has
  std::string_view name_property;  // names an element in progress events and the report
  std::string_view name_within;    // the member holding `name_property`; empty: the element
  std::string_view default_name;   // when the name is missing or not a string
  std::string_view item_type;      // the report's item type of each element
  // The report's item type and name of entries about the whole collection (a listing that
  // failed); an empty type is `item_type`.
  std::string_view collection_type;
  std::string collection_name;
  std::span<const std::string_view> removed;  // members left out of the copy
  KnownBy known_by = KnownBy::source_id;
  // How many elements are copied at once (1: one after the other, in the listing's order).
  std::size_t in_flight = 1;
  // The progress event of each element; none when the status is empty.
  std::string progress_status;
  double progress = 0;
  // The report's texts: why an element found at the destination is "Skipped" (empty: the
  // strategy's own), and what comes before the error of a listing that failed, of the source and
  // of what the destination has (empty: kit::copies_not_listed).
  std::string_view already_there;
  std::string_view listing_failed = "Listing failed: ";
  std::string_view known_not_listed;
};

// Instead of a create request: the status and message an element is logged with.
struct Verdict {
  engine::ItemStatus status;
  std::string message;
};

struct CollectionHooks {
  // Sees every element as it is listed, before anything else is done with it.
  std::function<void(const nlohmann::json& element)> listed;
  // Turns an element (already without the removed members) into the body of its create request,
  // or says why it is not sent.
  std::function<std::expected<nlohmann::json, Verdict>(nlohmann::json element)> prepare;
  // After an element's "Migrated" entry: its source id, its name and the service's answer.
  std::function<void(const std::string& source_id, const std::string& name,
                     const nlohmann::json& created)>
      after_create;
  // For KnownBy::source_id, a kind that takes no extended properties: lists its copies at the
  // destination by source id itself, and `prepare` marks each body. Without it, copies carry the
  // source-id property (listed with for_each_copy, added to each body after `prepare`).
  std::function<Result<CopiedItems>()> list_copies;
  // For KnownBy::stored_map: the destination id an earlier copy of the source element got.
  std::function<std::optional<std::string>(const std::string& source_id)> stored_copy;
};

// Lists what the destination has (as `known_by` says), then the source page by page, up to
// `in_flight` elements at once through ItemTasks (one permit each). For each element: its progress
// event, then one report entry (in the order the copies end): "Migrated", "Failed" with the error
// text, the verdict of `prepare`, or "Skipped" for an element the destination has already (a run
// over the same mapping adds nothing twice, and leaves what it finds as it is). A listing that
// fails logs one "Failed" entry for the collection, and nothing more of it is copied. A stop
// request ends the copy between elements: what was started ends and is logged, the rest is not
// listed. True when every element was listed and handled; false after a failed listing or a stop.
[[nodiscard]] bool copy_collection(const engine::Scope& scope, const Collection& collection,
                                   const CollectionHooks& hooks = {});

}  // namespace halvora::workloads::kit
