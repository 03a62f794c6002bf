#pragma once

// What the branches of the data preview share: the request in hand, the choice of the address to
// read, one listing page turned into rows, and the fixed rows.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/preview/key_previews.hpp"
#include "halvora/preview/preview.hpp"

namespace halvora::preview {

struct BranchCall {
  const Services& services;
  const PreviewRequest& request;

  // "{graph_url}/v1.0" + path
  std::string graph(std::string_view path) const;
};

using RowOf = PreviewItem (*)(const nlohmann::json& object);

// How a listing page is read.
struct PageRequest {
  std::string url;
  RowOf row;
  bool paged = false;  // the answer's "@odata.nextLink" becomes the page's next link
  Refusal refusal = graph_refusal;
  std::vector<net::Header> headers = {};
};

// The `nextLink` the page sent when there is one and it is on the origin of `service_url`,
// else `first_url`; k_next_page_elsewhere for a link to another host.
Result<std::string> next_or(const BranchCall& call, const std::string& first_url,
                            const std::string& service_url);

// One GET of the listing: a row per element of "value", in order; any failure is the error.
Result<PreviewPage> listing_page(const BranchCall& call, const PageRequest& listing);
// The same, read through `service` with its own tokens instead of the request's token.
Result<PreviewPage> listing_page(const graph::Service& service, const PageRequest& listing);

// The same for a key that reads "/me": for an application token (known from the token, or from
// the service's refusal) the page is the one user_required row, and nothing is sent for a token
// known to be one.
Result<PreviewPage> me_listing_page(const BranchCall& call, PageRequest listing);

// A page of the single row.
PreviewPage single_row(PreviewItem row);
// {user_required, "User Required", k_delegated_sign_in_needed, icon "alert"}
PreviewItem user_required_row();
// {not_available, "Not Available", subtitle, icon "alert"}
PreviewItem not_available_row(std::string subtitle);

// Every "#microsoft.graph." removed from the text.
std::string type_name(std::string text);

}  // namespace halvora::preview
