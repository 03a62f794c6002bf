/*
 * Reads paged collections one request at a time. Between pages for_each_page carries only the
 * current URL: it fetches it, hands the elements to the handler, then moves to the checked next
 * link or stops. fetch_all_pages is built on it with a handler that gathers everything.
 */
#include "halvora/graph/paging.hpp"

#include <iterator>

#include "halvora/base/json_args.hpp"
#include "halvora/base/redaction.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/net/url.hpp"

namespace halvora::graph {

Result<PagingEnd> for_each_page(const Service& service, const std::string& first_url,
                                const PageHandler& on_page, const PageRequests& requests) {
  std::string url = first_url;
  while (true) {
    auto request = net::Request::get(url);
    for (const auto& header : requests.headers) request.header(header.name, header.value);
    auto response = service.call(request);
    if (!response) return fail(response.error());
    if (!net::is_success(response->status())) {
      return fail(requests.refused ? requests.refused(*response) : refusal(*response));
    }
    auto page = response->json();
    if (!page) return fail(page.error());

    std::vector<nlohmann::json> values;
    if (page->is_object()) {
      if (const auto it = page->find("value"); it != page->end() && it->is_array()) {
        // Moves out the elements alone; the page's links stay in place and are read further down.
        values = std::move(it->get_ref<nlohmann::json::array_t&>());
      }
    }
    if (auto handled = on_page(std::move(values)); !handled) return fail(handled.error());

    // Looked at after the handler ran, so a refused link ends the walk when this page's elements
    // have already been delivered.
    auto next = base::string_member(*page, "@odata.nextLink");
    if (!next) return PagingEnd{base::string_member(*page, "@odata.deltaLink")};
    // `url` must still be the page just read here, as both checks compare against it.
    if (!net::same_origin(*next, url)) {
      return fail("Refused a page link to another host: " + base::redact_url(*next));
    }
    if (*next == url) {
      return fail("The page link repeats the page just read: " + base::redact_url(*next));
    }
    url = std::move(*next);
  }
}

Result<std::vector<nlohmann::json>> fetch_all_pages(const Service& service,
                                                    const std::string& first_url) {
  std::vector<nlohmann::json> all;
  auto walked =
      for_each_page(service, first_url, [&all](std::vector<nlohmann::json> values) -> Status {
        all.insert(all.end(), std::make_move_iterator(values.begin()),
                   std::make_move_iterator(values.end()));
        return {};
      });
  // Elements gathered before the failure are discarded with `all`.
  if (!walked) return fail(walked.error());
  return all;
}

}  // namespace halvora::graph
