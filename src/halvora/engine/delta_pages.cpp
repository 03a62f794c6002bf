/*
 * Runs one delta pass and decides afterwards whether its new link may be kept. `fetch_delta_pages`
 * chooses the start and does all the work on the store, while `walk` does the paging and reports
 * whether some page had failures. When a stored link is refused, a second walk starts from the
 * first URL, so the handler can be given elements again that the first walk already handed over.
 */
#include "halvora/engine/delta_pages.hpp"

#include <iostream>

#include "halvora/base/ascii.hpp"
#include "halvora/base/redaction.hpp"
#include "halvora/engine/item_status.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/net/url.hpp"

namespace halvora::engine {

namespace {

// Whether the walk failed because the service no longer accepts the link it started from: 410
// Gone, or a 4xx refusal whose code names a lost sync state ("resyncRequired",
// "SyncStateNotFound", "ErrorInvalidSyncStateData", ...).
bool link_no_longer_valid(const Error& error) {
  // Other kinds of error say nothing about the link, so they leave it stored for the next pass.
  if (error.kind != ErrorKind::refused) return false;
  if (error.status == 410) return true;
  if (error.status < 400 || error.status > 499) return false;
  // In lower case one substring covers differently cased codes: "SyncStateNotFound" and
  // "ErrorInvalidSyncStateData" both match "syncstate".
  const std::string code = base::ascii_lower(error.code);
  return code.find("resync") != std::string::npos || code.find("syncstate") != std::string::npos;
}

struct Walk {
  std::optional<std::string> delta_link;
  bool every_element_applied = true;
};

Result<Walk> walk(const graph::Service& source, const std::string& start, DeltaListing listing,
                  const DeltaPageHandler& on_page) {
  Walk walk;
  auto end = graph::for_each_page(source, start, [&](std::vector<nlohmann::json> values) -> Status {
    auto applied = on_page(listing, std::move(values));
    if (!applied) return fail(applied.error());
    // A partly failed page does not stop the walk. The flag is only ever lowered, so a later good
    // page cannot hide the failure.
    if (*applied == PageApplied::some_failed) {
      walk.every_element_applied = false;
    }
    return {};
  });
  if (!end) return fail(end.error());
  walk.delta_link = std::move(end->delta_link);
  return walk;
}

}  // namespace

Status fetch_delta_pages(const graph::Service& source, const std::string& first_url,
                         const std::string& key, DeltaStore& store, const DeltaPassLog& log,
                         const DeltaPageHandler& on_page) {
  // A stored link is only followed on the service that gave it: the bearer token goes with it.
  auto stored = store.get_delta_link(key);
  const bool from_stored = stored && net::same_origin(*stored, first_url);
  auto pass = from_stored ? walk(source, *stored, DeltaListing::changes, on_page)
                          : walk(source, first_url, DeltaListing::whole_collection, on_page);
  // The restart happens at most once. A refusal of `first_url` itself goes to the caller, since
  // there is no wider start to fall back to.
  if (!pass && from_stored && link_no_longer_valid(pass.error())) {
    (void)store.drop_delta_link(key);
    // The error text may quote the refused link, so its URLs are redacted before it enters the
    // report.
    log.reports.add_report_log(log.report_id, log.item_type, log.item_name, ItemStatus::warning,
                               "The service no longer accepts the stored changes link (" +
                                   base::redact_urls_in_text(pass.error().text) +
                                   "); every item is read again.");
    pass = walk(source, first_url, DeltaListing::whole_collection, on_page);
  }
  if (!pass) return fail(pass.error());
  if (pass->every_element_applied && pass->delta_link) {
    // A failed write does not fail the pass, because the elements are already applied.
    if (auto saved = store.save_delta_link(key, *pass->delta_link); !saved) {
      std::cerr << "delta link not written: " << saved.error().text << '\n';
    }
  }
  return {};
}

}  // namespace halvora::engine
