#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "halvora/auth/shared_credential.hpp"
#include "halvora/base/result.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/graph/service.hpp"

namespace halvora::graph {

// Receives the "value" elements of one page (none when the page has no "value" array); an
// error ends the listing with that error.
using PageHandler = std::function<Status(std::vector<nlohmann::json> values)>;

struct PagingEnd {
  // The "@odata.deltaLink" of the last page, when it carried one as a string.
  std::optional<std::string> delta_link;
};

// How each page of a walk is asked for and what a refused page gives: the headers that every page
// request carries (ConsistencyLevel for advanced queries) and the error of an answer that is not
// a success (graph::refusal unless the caller words it itself).
struct PageRequests {
  std::vector<net::Header> headers;
  std::function<Error(net::Response& answer)> refused = nullptr;
};

// Walks a collection page by page from `first_url` (used unchanged): GET through the service
// (its token and retry policy for every page), hands each page's elements to `on_page`, and follows
// "@odata.nextLink" while it is a string. A link is followed only to the scheme, host and port of
// the page that gave it, and a link equal to the page just read ends the walk with an error, so a
// token never leaves the service and a looping service cannot hold a run. Errors are the texts of
// send_with_retry, the decode text of a body that is not JSON, the handler's own, and those two
// link refusals.
Result<PagingEnd> for_each_page(const Service& service, const std::string& first_url,
                                const PageHandler& on_page, const PageRequests& requests = {});

// Every element of every page, in order; all or nothing.
Result<std::vector<nlohmann::json>> fetch_all_pages(const Service& service,
                                                    const std::string& first_url);

}  // namespace halvora::graph
