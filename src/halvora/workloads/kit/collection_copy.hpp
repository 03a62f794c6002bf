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
#include "halvora/workloads/kit/destination_index.hpp"

namespace halvora::workloads::kit {

// Whether the destination collection was there before this copy, or this run has just made it
// (it holds nothing yet, and is not listed).
enum class DestinationMade { earlier, by_this_run };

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
  // What a listing that failed could not list: "the list's items".
  std::string_view listed_as;
  std::span<const std::string_view> removed;  // members left out of the copy
  // How the copy knows the elements the destination holds already (see destination_index.hpp):
  // the rule, how names compare, and the stored map of MatchRule::stored_map.
  MatchRule match = MatchRule::source_id_mark;
  NameCase name_case = NameCase::exact;
  std::optional<StoredCopies> stored;
  DestinationMade made = DestinationMade::earlier;
  // How many elements are copied at once (1: one after the other, in the listing's order).
  std::size_t in_flight = 1;
  // The progress event of each element; none when the status is empty.
  std::string progress_status;
  double progress = 0;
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
  // For MatchRule::source_id_mark, a kind that takes no extended properties: indexes its copies
  // at the destination itself, and `prepare` marks each body. Without it, copies carry the
  // source-id property (indexed with index_marked_copies, added to each body after `prepare`).
  std::function<Result<DestinationIndex>()> index_destination;
};

// Indexes what the destination has (as `match` says), then lists the source page by page, up to
// `in_flight` elements at once through ItemTasks (one permit each). For each element: its progress
// event, then one report entry (in the order the copies end): "Migrated", "Failed" with the error
// text, the verdict of `prepare`, or "Skipped" with its reason for an element the destination has
// already (a run over the same mapping adds nothing twice, and leaves what it finds as it is).
// Each copy made is remembered in the index, and in the stored map of MatchRule::stored_map (a
// "Warning" entry when it cannot be kept). A listing that fails logs one "Failed" entry for the
// collection, and nothing more of it is copied. A stop request ends the copy between elements:
// what was started ends and is logged, the rest is not listed. True when every element was listed
// and handled; false after a failed listing or a stop.
[[nodiscard]] bool copy_collection(const engine::Scope& scope, const Collection& collection,
                                   const CollectionHooks& hooks = {});

}  // namespace halvora::workloads::kit
