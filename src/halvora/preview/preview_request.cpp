/*
 * Sends GETs with a bearer token and sorts the outcome into a JSON body or an Error. A token given
 * as text is wrapped in a FixedToken, page_service builds a service around it, and the answer goes
 * through json_of for a single read or through graph::for_each_page for a whole collection. A
 * Refusal turns a non-success answer into the error; the code that me_refusal may set in it lets
 * callers recognise the application-token case without comparing messages.
 */
#include "halvora/preview/preview_request.hpp"

#include <algorithm>
#include <iostream>

#include "halvora/auth/token_source.hpp"
#include "halvora/base/base64.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/status_text.hpp"

namespace halvora::preview {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
// below 0x20.
bool has_control_characters(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// The payload of a JWT as JSON; null for a token of another form.
nlohmann::json jwt_payload(std::string_view token) {
  const auto first = token.find('.');
  // The payload lies between the first two dots; a token with fewer than two gives null.
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos) return nullptr;
  std::string part(token.substr(first + 1, second - first - 1));
  // JWTs use the URL alphabet of base64 and drop the padding, so both are restored before
  // decoding. A part of 6 characters gets (4 - 2) % 4 = 2 "=", one of 8 gets none thanks to the
  // outer % 4.
  std::ranges::replace(part, '-', '+');
  std::ranges::replace(part, '_', '/');
  part.append((4 - part.size() % 4) % 4, '=');
  const auto bytes = base::base64_decode(part);
  if (!bytes) return nullptr;
  // With exceptions off, a parse failure gives a discarded value, which is not an object and so
  // also ends as null.
  auto payload = nlohmann::json::parse(*bytes, nullptr, false);
  return payload.is_object() ? payload : nlohmann::json();
}

Result<net::Response> get(const graph::Service& service, const std::string& url,
                          const std::vector<net::Header>& headers) {
  auto request = net::Request::get(url);
  for (const auto& header : headers) request.header(header.name, header.value);
  return service.call(request);
}

// The JSON body of a successful answer; otherwise the client's text, `refusal(answer)` or the
// client's decoding text.
Result<nlohmann::json> json_of(Result<net::Response> response, const Refusal& refusal) {
  if (!response) return fail(std::move(response.error()));
  if (!net::is_success(response->status())) return fail(refusal(*response));
  return response->json();
}

}  // namespace

graph::Service page_service(const Services& services, auth::TokenSource& tokens,
                            auth::Resource resource) {
  return graph::Service({services.http, services.sleeper}, tokens, auth::AccountKind::business,
                        resource, graph::RetryPolicy::for_page_commands());
}

std::string graph_error(int status) { return "Graph API Error: " + net::status_text(status); }

Error graph_refusal(net::Response& answer) {
  return Error(ErrorKind::refused, graph_error(answer.status()), answer.status());
}

Error me_refusal(net::Response& answer) {
  // The check may consume the body, which is fine for the fallback because graph_refusal needs
  // only the status.
  if (!refuses_application_token(answer)) return graph_refusal(answer);
  auto refused = delegated_sign_in_needed();
  // delegated_sign_in_needed leaves the status at 0, since it also serves where no answer exists;
  // here the real one is filled in.
  refused.status = answer.status();
  return refused;
}

Error delegated_sign_in_needed() {
  return Error(ErrorKind::refused, std::string(k_delegated_sign_in_needed), 0,
               std::string(k_delegated_sign_in_code));
}

bool needs_delegated_sign_in(const Error& error) { return error.code == k_delegated_sign_in_code; }

// "idtyp": "app" decides alone; otherwise a missing "scp" does. A payload with "scp" and no
// "idtyp" gives false, one with neither gives true, and a token that cannot be decoded gives
// false, so the request is sent and the service decides.
bool is_application_token(std::string_view token) {
  const auto payload = jwt_payload(token);
  if (payload.is_null()) return false;
  const auto kind = payload.find("idtyp");
  return (kind != payload.end() && *kind == "app") || !payload.contains("scp");
}

bool refuses_application_token(net::Response& response) {
  // Testing the status first leaves the body unread for other answers. A body that cannot be read
  // counts as empty and does not match.
  if (response.status() != 400) return false;
  const auto body = response.text().value_or("");
  return body.find("only valid with delegated authentication flow") != std::string::npos;
}

Result<net::Response> get(const Services& services, const std::string& url,
                          const std::string& token, const std::vector<net::Header>& headers) {
  // The token becomes part of a header line, where a character such as a line break would end the
  // value early.
  if (has_control_characters(token)) return fail("The access token holds control characters");
  // page_service takes the token source by reference, so it is a named local that lives through
  // the call.
  auth::FixedToken tokens{base::Secret(token)};
  return get(page_service(services, tokens), url, headers);
}

Result<nlohmann::json> get_json(const Services& services, const std::string& url,
                                const std::string& token, const std::vector<net::Header>& headers,
                                const Refusal& refusal) {
  return json_of(get(services, url, token, headers), refusal);
}

Result<nlohmann::json> get_json(const graph::Service& service, const std::string& url,
                                const std::vector<net::Header>& headers, const Refusal& refusal) {
  return json_of(get(service, url, headers), refusal);
}

Result<std::vector<nlohmann::json>> get_all(const Services& services, const std::string& first_url,
                                            const std::string& token,
                                            const std::vector<net::Header>& headers,
                                            const Refusal& refusal, std::size_t limit) {
  if (has_control_characters(token)) return fail("The access token holds control characters");
  auth::FixedToken tokens{base::Secret(token)};
  std::vector<nlohmann::json> elements;
  // Tells the stop at the limit apart from a real failure, as the callback can end the walk only
  // by returning an error.
  bool cut = false;
  auto walked = graph::for_each_page(page_service(services, tokens), first_url,
                                     [&](std::vector<nlohmann::json> values) -> Status {
                                       for (auto& element : values) {
                                         // Tested before adding, so a listing of exactly `limit`
                                         // elements is not reported as cut: with a limit of 3, the
                                         // fourth element triggers it.
                                         if (elements.size() == limit) {
                                           cut = true;
                                           return fail("The listing has reached its limit");
                                         }
                                         elements.push_back(std::move(element));
                                       }
                                       return {};
                                     },
                                     {headers, refusal});
  // Has to come before the test of `walked`, or the callback's own stop would be returned as an
  // error and the gathered elements lost.
  if (cut) {
    std::cout << ("Listing cut at " + std::to_string(limit) + " entries\n") << std::flush;
    return elements;
  }
  // A failure on a later page drops the elements of the earlier ones; callers get a complete or
  // cut list, or an error.
  if (!walked) return fail(std::move(walked.error()));
  return elements;
}

}  // namespace halvora::preview
