#include "halvora/preview/preview_request.hpp"

#include <algorithm>
#include <iostream>

#include "halvora/base/base64.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/net/url.hpp"

namespace halvora::preview {

namespace {

bool has_control_characters(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// The payload of a JWT as JSON; null for a token of another form.
nlohmann::json jwt_payload(std::string_view token) {
  const auto first = token.find('.');
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos) return nullptr;
  std::string part(token.substr(first + 1, second - first - 1));
  std::ranges::replace(part, '-', '+');
  std::ranges::replace(part, '_', '/');
  part.append((4 - part.size() % 4) % 4, '=');
  const auto bytes = base::base64_decode(part);
  if (!bytes) return nullptr;
  auto payload = nlohmann::json::parse(*bytes, nullptr, false);
  return payload.is_object() ? payload : nlohmann::json();
}

}  // namespace

std::string graph_error(int status) { return "Graph API Error: " + net::status_text(status); }

std::string graph_refusal(net::Response& answer) { return graph_error(answer.status()); }

std::string me_refusal(net::Response& answer) {
  return refuses_application_token(answer) ? std::string(k_delegated_sign_in_needed)
                                           : graph_error(answer.status());
}

bool is_application_token(std::string_view token) {
  const auto payload = jwt_payload(token);
  if (payload.is_null()) return false;
  const auto kind = payload.find("idtyp");
  return (kind != payload.end() && *kind == "app") || !payload.contains("scp");
}

bool refuses_application_token(net::Response& response) {
  if (response.status() != 400) return false;
  const auto body = response.text().value_or("");
  return body.find("only valid with delegated authentication flow") != std::string::npos;
}

Result<net::Response> get(const Services& services, const std::string& url,
                          const std::string& token, const std::vector<net::Header>& headers) {
  if (has_control_characters(token)) return fail("The access token holds control characters");
  const graph::Connection connection{services.http, services.sleeper};
  std::chrono::seconds waited{0};
  while (true) {
    std::chrono::seconds wait{};
    int status = 0;
    {
      auto request = net::Request::get(url);
      request.header("Authorization", "Bearer " + token);
      for (const auto& header : headers) request.header(header.name, header.value);
      auto response = services.http.send(std::move(request));
      if (!response || !graph::is_throttled(*response)) return response;
      wait = graph::retry_after_wait(response->header("Retry-After"));
      if (waited + wait > k_throttling_budget) return response;
      status = response->status();
    }  // the throttled answer frees its connection before the wait
    waited += wait;
    graph::pause_for_throttling(connection, status, wait);
  }
}

Result<nlohmann::json> get_json(const Services& services, const std::string& url,
                                const std::string& token, const std::vector<net::Header>& headers,
                                const RefusalText& refusal) {
  auto response = get(services, url, token, headers);
  if (!response) return fail(std::move(response.error()));
  if (!net::is_success(response->status())) return fail(refusal(*response));
  return response->json();
}

Result<std::vector<nlohmann::json>> get_all(const Services& services, const std::string& first_url,
                                            const std::string& token,
                                            const std::vector<net::Header>& headers,
                                            const RefusalText& refusal, std::size_t limit) {
  std::vector<nlohmann::json> elements;
  std::string url = first_url;
  while (true) {
    auto page = get_json(services, url, token, headers, refusal);
    if (!page) return fail(std::move(page.error()));
    if (page->is_object() && page->contains("value") && (*page)["value"].is_array()) {
      for (auto& element : (*page)["value"]) {
        if (elements.size() == limit) {
          std::cout << ("Listing cut at " + std::to_string(limit) + " entries\n") << std::flush;
          return elements;
        }
        elements.push_back(std::move(element));
      }
    }
    const auto next = base::string_member(*page, "@odata.nextLink");
    if (!next) return elements;
    if (!net::same_origin(*next, first_url)) return fail(std::string(k_next_page_elsewhere));
    if (*next == url) return fail("The service gave the page just read as the next page");
    url = *next;
  }
}

}  // namespace halvora::preview
