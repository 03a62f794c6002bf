#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/result.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/graph/service.hpp"

namespace halvora::engine {

// Whether every element of a page was applied at the destination.
enum class PageApplied { every_element, some_failed };

// What the pages of a delta pass hold, by where the pass started.
enum class DeltaListing {
  whole_collection,  // from the first URL: every element, whatever an earlier pass saw
  changes,           // from a stored link: what changed since the pass that stored it
};

// Receives the elements of one page of a delta pass, as they arrive, and what the page lists.
// Removed or deleted elements ("@removed", "deleted") are handed over too: what they mean is the
// caller's business. An error ends the pass.
using DeltaPageHandler =
    std::function<Result<PageApplied>(DeltaListing listing, std::vector<nlohmann::json> values)>;

// Where a pass logs the one "Warning" of a reset.
struct DeltaPassLog {
  ReportStore& reports;
  std::string_view report_id;
  std::string_view item_type;
  std::string_view item_name;
};

// One delta pass over a source collection, page by page through the source side's service (its
// token and retry policy), so a large folder never sits whole in memory:
// - it starts from the link stored under `key` (when that link is on the service's own origin),
//   else from `first_url`, and tells `on_page` which of the two each page comes from;
// - the final "@odata.deltaLink" is stored under `key` only when every page was read and
//   `on_page` applied every element of every page, so elements that failed are offered again by
//   the next pass;
// - a stored link that the service refuses as no longer valid (410 Gone, or a resync error) is
//   dropped, one "Warning" item is logged, and the pass starts again from `first_url`: its pages
//   are then the whole collection.
// Errors: those of the page walk (graph::for_each_page) and of `on_page`; the stored link is then
// left as it was.
Status fetch_delta_pages(const graph::Service& source, const std::string& first_url,
                         const std::string& key, DeltaStore& store, const DeltaPassLog& log,
                         const DeltaPageHandler& on_page);

}  // namespace halvora::engine
