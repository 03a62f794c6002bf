#pragma once

// The one place where the discovery commands talk to the services: a GET with the caller's
// bearer token (or through a service with a sign-in's own tokens) under the throttling retry, the
// error texts made from the final answer, and the walk over a collection's pages.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/auth/token_source.hpp"
#include "halvora/base/clock.hpp"
#include "halvora/base/process_launcher.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/http_client.hpp"

namespace halvora::preview {

// What the discovery commands reach: the application's one HTTP client (with the request
// layer's time-outs), the sleeper of throttling waits, the service addresses, the clock that
// token lifetimes are read on, and the launcher of Quorvel, which previews public folders (null
// where there is none).
struct Services {
  net::HttpClient& http;
  base::Sleeper& sleeper;
  const base::Settings& settings;
  const base::Clock& clock;
  base::ProcessLauncher* sidecar_launcher = nullptr;
};

// The most elements a listing gathers; past that it is cut and a console line says so.
inline constexpr std::size_t k_listing_limit = 100'000;

// The text of an answer whose status is not a success: "Graph API Error: 404 Not Found".
std::string graph_error(int status);

// The texts that the application-token refusal of "/me" gives.
inline constexpr std::string_view k_delegated_sign_in_needed =
    "Previewing with an application sign-in needs a delegated sign-in (device code).";
// The code of that refusal: the service says it only in its message, which is read once.
inline constexpr std::string_view k_delegated_sign_in_code = "DelegatedSignInNeeded";
inline constexpr std::string_view k_next_page_elsewhere = "The next page is on another host";

// Whether `token` was issued to an application alone, not for a signed-in user: a JWT whose
// payload has "idtyp": "app" or no "scp". A token of another form is not known to be one.
bool is_application_token(std::string_view token);

// Whether an answer is the service's refusal of "/me" to an application token (400 naming the
// delegated flow). Reads the body.
bool refuses_application_token(net::Response& response);

// The service the discovery commands read through, with `tokens` of `resource`: throttling (429,
// or 503 with Retry-After) is waited out as long as the waits stay within
// graph::RetryPolicy::for_page_commands, and a refused token is not renewed.
graph::Service page_service(const Services& services, auth::TokenSource& tokens,
                            auth::Resource resource = auth::Resource::graph);

// One GET with "Authorization: Bearer {token}" and `headers` through page_service. Gives the
// last answer whatever its status, or the HTTP client's error text. A token holding control
// characters is refused before anything is sent.
Result<net::Response> get(const Services& services, const std::string& url,
                          const std::string& token, const std::vector<net::Header>& headers = {});

// The error of a refused answer (its body may be read): of kind refused, with the answer's status.
using Refusal = std::function<Error(net::Response& answer)>;

// graph_error of the answer's status.
Error graph_refusal(net::Response& answer);
// The refusal of requests to "/me...": delegated_sign_in_needed() when the service refuses an
// application token, else graph_refusal.
Error me_refusal(net::Response& answer);
// k_delegated_sign_in_needed, for a listing that only a signed-in user can read.
Error delegated_sign_in_needed();
// Whether `error` is delegated_sign_in_needed(), decided by its code.
bool needs_delegated_sign_in(const Error& error);

// The JSON body of a successful GET; otherwise the client's text, `refusal(answer)` or the
// client's decoding text.
Result<nlohmann::json> get_json(const Services& services, const std::string& url,
                                const std::string& token,
                                const std::vector<net::Header>& headers = {},
                                const Refusal& refusal = graph_refusal);
// As get_json, through `service` with its own tokens.
Result<nlohmann::json> get_json(const graph::Service& service, const std::string& url,
                                const std::vector<net::Header>& headers = {},
                                const Refusal& refusal = graph_refusal);

// Every element of a collection's "value" arrays, walked by graph::for_each_page from
// `first_url` with `headers` on every page (links only on the page's origin, never the page just
// read). At most `limit` elements: past that the list is cut and a console line says so. Errors
// as get_json's, and the walk's refusals of a link.
Result<std::vector<nlohmann::json>> get_all(const Services& services, const std::string& first_url,
                                            const std::string& token,
                                            const std::vector<net::Header>& headers = {},
                                            const Refusal& refusal = graph_refusal,
                                            std::size_t limit = k_listing_limit);

}  // namespace halvora::preview
