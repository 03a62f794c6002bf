/*
 * Turns a preview command into one page of rows. The command body is read into a PreviewRequest,
 * the lookup passed in as `branch_of` picks the branch for the workload key, and that branch
 * receives the services and the request as a BranchCall. The rest is what a branch can build on:
 * choosing the address, sending one GET, mapping the elements of the answer through a row
 * function, and fixed rows that explain why there is nothing to list.
 */
#include "halvora/preview/preview.hpp"

#include "halvora/net/url.hpp"
#include "halvora/preview/preview_branch.hpp"

namespace halvora::preview {

// Nothing is put between the parts, so `path` brings its own leading slash: "/me/drive" gives
// "{graph_url}/v1.0/me/drive".
std::string BranchCall::graph(std::string_view path) const {
  return services.settings.graph_url + "/v1.0" + std::string(path);
}

Result<std::string> next_or(const BranchCall& call, const std::string& first_url,
                            const std::string& service_url) {
  const auto& next = call.request.next_link;
  if (!next) return first_url;
  // The link comes back from the caller and the request to it will carry a token, so one on
  // another origin becomes an error instead of a request.
  if (!net::same_origin(*next, service_url)) return fail(std::string(k_next_page_elsewhere));
  return *next;
}

namespace {

// The page of a listing's answer: a row per element of "value", in order.
Result<PreviewPage> page_of(Result<nlohmann::json> body, const PageRequest& listing) {
  if (!body) return fail(std::move(body.error()));
  PreviewPage page;
  // A body that is not an object, or has no "value" array, gives a page without rows and not an
  // error.
  if (!body->is_object()) return page;
  if (listing.paged) {
    if (auto next = text_at(*body, {"@odata.nextLink"})) page.next_link = std::move(next);
  }
  if (const auto value = body->find("value"); value != body->end() && value->is_array()) {
    for (const auto& element : *value) page.items.push_back(listing.row(element));
  }
  return page;
}

}  // namespace

Result<PreviewPage> listing_page(const BranchCall& call, const PageRequest& listing) {
  return page_of(
      get_json(call.services, listing.url, call.request.token, listing.headers, listing.refusal),
      listing);
}

Result<PreviewPage> listing_page(const graph::Service& service, const PageRequest& listing) {
  return page_of(get_json(service, listing.url, listing.headers, listing.refusal), listing);
}

Result<PreviewPage> me_listing_page(const BranchCall& call, PageRequest listing) {
  if (is_application_token(call.request.token)) return single_row(user_required_row());
  // Replaces any refusal the caller chose: only me_refusal puts in the code that
  // needs_delegated_sign_in looks for below.
  listing.refusal = me_refusal;
  auto page = listing_page(call, listing);
  // Catches tokens whose form did not give them away before sending; other errors go to the caller
  // unchanged.
  if (!page && needs_delegated_sign_in(page.error())) return single_row(user_required_row());
  return page;
}

PreviewPage single_row(PreviewItem row) {
  PreviewPage page;
  page.items.push_back(std::move(row));
  return page;
}

PreviewItem user_required_row() {
  return {"user_required", "User Required", std::string(k_delegated_sign_in_needed), "", "",
          "alert",         std::nullopt};
}

PreviewItem not_available_row(std::string subtitle) {
  return {"not_available", "Not Available", std::move(subtitle), "", "", "alert", std::nullopt};
}

std::string type_name(std::string text) {
  static constexpr std::string_view k_prefix = "#microsoft.graph.";
  // After the erase the following text has moved to `at`, so the search goes on from there:
  // "#microsoft.graph.user" becomes "user".
  for (auto at = text.find(k_prefix); at != std::string::npos; at = text.find(k_prefix, at)) {
    text.erase(at, k_prefix.size());
  }
  return text;
}

Result<PreviewPage> fetch_preview(const Services& services, const PreviewRequest& request,
                                  BranchOf branch_of) {
  const auto branch = branch_of(request.workload);
  if (branch == nullptr) return fail("Unknown workload type");
  // BranchCall holds references to both arguments, so a branch may use it only until it returns.
  return branch(BranchCall{services, request});
}

Result<nlohmann::ordered_json> fetch_preview_data(const base::CommandArgs& args,
                                                  const Services& services, BranchOf branch_of) {
  PreviewRequest request;
  auto workload = args.text("workload");
  if (!workload) return fail(std::move(workload.error()));
  request.workload = std::move(*workload);
  auto token = args.text("token");
  if (!token) return fail(std::move(token.error()));
  request.token = std::move(*token);
  // Each argument name is paired with the field it fills; the first one that cannot be read ends
  // the command with its error, before any request is sent.
  for (auto [key, slot] :
       {std::pair{"nextLink", &request.next_link}, std::pair{"folderId", &request.folder_id},
        std::pair{"adminEmail", &request.admin_email},
        std::pair{"sourceOutlookToken", &request.source_outlook_token}}) {
    auto value = args.optional_text(key);
    if (!value) return fail(std::move(value.error()));
    *slot = std::move(*value);
  }
  auto source_auth = args.optional_read("sourceAuth", auth::read_auth_credential);
  if (!source_auth) return fail(std::move(source_auth.error()));
  request.source_auth = std::move(*source_auth);
  auto page = fetch_preview(services, request, branch_of);
  if (!page) return fail(std::move(page.error()));
  return to_json(*page);
}

}  // namespace halvora::preview
