/*
 * Signs in at the identity platform and shapes the answers as JSON. Client credentials take one
 * request; the device flow takes two functions: get_device_code starts it, and the code it returns
 * goes into poll_device_code, again and again while the message is "pending". Bad arguments come
 * back as failed Results, while a refused or unfinished sign-in is a successful Result whose JSON
 * has success false. get_device_code differs: it fails the Result for service errors too.
 */
#include "halvora/auth/sign_in.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "halvora/auth/shared_credential.hpp"
#include "halvora/auth/token_endpoint.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/net/http_client.hpp"
#include "halvora/net/status_text.hpp"

namespace halvora::auth {

namespace {

// Seconds between polls when the service's reply gives no usable interval.
constexpr std::uint64_t k_default_interval = 5;
// Sent as `interval` beside "pending" when the service answers slow_down.
constexpr std::uint64_t k_slow_down_step = 5;

constexpr const char* k_personal_scopes =
    "User.Read offline_access Files.ReadWrite.All Mail.ReadWrite Calendars.ReadWrite "
    "Contacts.ReadWrite Tasks.ReadWrite";
constexpr const char* k_work_scopes =
    "User.ReadWrite.All Files.ReadWrite.All Mail.ReadWrite Sites.FullControl.All "
    "Group.ReadWrite.All Directory.ReadWrite.All Calendars.ReadWrite Contacts.ReadWrite "
    "Tasks.ReadWrite offline_access";

// The defaults let each return name only the fields it sets. Unset ones are written as null,
// except interval, which is left out.
struct AuthResult {
  bool success = false;
  std::optional<std::string> token = std::nullopt;
  std::optional<std::string> refresh_token = std::nullopt;
  std::optional<std::uint64_t> expires_in = std::nullopt;
  std::optional<std::string> message = std::nullopt;
  std::optional<std::uint64_t> interval = std::nullopt;  // slow-down replies only

  nlohmann::ordered_json to_json() const {
    auto or_null = [](const auto& value) {
      return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json out;
    out["success"] = success;
    out["token"] = or_null(token);
    out["refresh_token"] = or_null(refresh_token);
    out["expires_in"] = or_null(expires_in);
    out["message"] = or_null(message);
    if (interval) out["interval"] = *interval;
    return out;
  }
};

nlohmann::ordered_json failure(std::string message) {
  return AuthResult{.message = std::move(message)}.to_json();
}

Result<net::Response> post_form(const std::string& url,
                                const std::vector<std::pair<std::string, std::string>>& form) {
  // Each call makes its own client, dropped once the response is returned.
  net::HttpClient http;
  return http.send(net::Request::post(url).form_body(form));
}

// A body that cannot be read or parsed becomes nlohmann's discarded value instead of an error, so
// callers can go straight on to look for members or test is_discarded.
nlohmann::json json_or_discarded(net::Response& response) {
  auto body = response.json();
  return body ? std::move(*body) : nlohmann::json(nlohmann::json::value_t::discarded);
}

Result<nlohmann::ordered_json> client_credentials(const base::CommandArgs& args,
                                                  const base::Settings& settings,
                                                  Resource resource) {
  auto tenant = args.text("tenantId");
  if (!tenant) return fail(tenant.error());
  auto client = args.text("clientId");
  if (!client) return fail(client.error());
  auto secret = args.text("clientSecret");
  if (!secret) return fail(secret.error());

  auto response =
      post_form(token_endpoint(settings, *tenant), {{"client_id", *client},
                                                    {"scope", scope_of(settings, resource)},
                                                    {"client_secret", *secret},
                                                    {"grant_type", "client_credentials"}});
  // From here on trouble is told in the JSON; only the argument errors above fail the Result.
  if (!response) return failure("Request failed: " + response.error().text);
  if (!net::is_success(response->status())) {
    return failure("Authentication failed: " + response->text().value_or(""));
  }
  const auto answer = json_or_discarded(*response);
  const auto* token = access_token_of(answer);
  if (token == nullptr) return failure("Failed to parse token");
  // refresh_token stays null: with this grant a new token is had by sending the secret again.
  return AuthResult{.success = true,
                    .token = *token,
                    .expires_in = lifetime_of(answer),
                    .message = "Authenticated successfully"}
      .to_json();
}

}  // namespace

Result<nlohmann::ordered_json> authenticate_client_secret(const base::CommandArgs& args,
                                                          const base::Settings& settings) {
  return client_credentials(args, settings, Resource::graph);
}

Result<nlohmann::ordered_json> authenticate_outlook(const base::CommandArgs& args,
                                                    const base::Settings& settings) {
  // The same grant as for Graph; only the scope asked for differs.
  return client_credentials(args, settings, Resource::exchange);
}

Result<nlohmann::ordered_json> get_device_code(const base::CommandArgs& args,
                                               const base::Settings& settings) {
  auto client = args.text("clientId");
  if (!client) return fail(client.error());
  auto tenant_arg = args.text("tenantId");
  if (!tenant_arg) return fail(tenant_arg.error());

  const auto tenant = user_tenant(*tenant_arg);
  // The tenant as user_tenant gives it decides, not the raw argument. "consumers" is the
  // platform's tenant for personal accounts, which get the list without directory, group or site
  // scopes.
  const auto* scopes = tenant == "consumers" ? k_personal_scopes : k_work_scopes;
  auto response = post_form(device_code_endpoint(settings, tenant),
                            {{"client_id", *client}, {"scope", scopes}});
  if (!response) return fail("Network error: " + response.error().text);
  if (!net::is_success(response->status())) {
    return fail("API Error: " + response->text().value_or(""));
  }
  const auto answer = json_or_discarded(*response);
  if (answer.is_discarded()) return fail("Failed to parse device code response");
  const bool object = answer.is_object();
  const auto interval = object ? answer.find("interval") : answer.end();
  nlohmann::ordered_json out;
  for (const char* name : {"device_code", "user_code", "verification_uri", "message"}) {
    // An absent member becomes an empty string, not an error, so the four names are in the output
    // whatever the service sent.
    out[name] = base::string_member(answer, name).value_or("");
  }
  // Only a non-negative whole number counts: 10 gives 10, while "10", 2.5, -1 or no member at all
  // gives 5.
  out["interval"] = object && interval != answer.end() && interval->is_number_unsigned()
                        ? interval->get<std::uint64_t>()
                        : k_default_interval;
  return out;
}

Result<nlohmann::ordered_json> poll_device_code(const base::CommandArgs& args,
                                                const base::Settings& settings) {
  auto client = args.text("clientId");
  if (!client) return fail(client.error());
  auto device_code = args.text("deviceCode");
  if (!device_code) return fail(device_code.error());
  auto tenant = args.text("tenantId");
  if (!tenant) return fail(tenant.error());

  auto response = post_form(token_endpoint(settings, user_tenant(*tenant)),
                            {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                             {"client_id", *client},
                             {"device_code", *device_code}});
  if (!response) return failure("Network error: " + response.error().text);
  // Three exits below share this reply: a success without a token, an unexpected status and an
  // error code that does not mean waiting.
  const auto expired = failure("Authentication failed or expired");
  if (net::is_success(response->status())) {
    const auto answer = json_or_discarded(*response);
    const auto* token = access_token_of(answer);
    if (token == nullptr) return expired;
    return AuthResult{.success = true,
                      .token = *token,
                      .refresh_token = base::string_member(answer, "refresh_token"),
                      .expires_in = lifetime_of(answer),
                      .message = "Authenticated successfully"}
        .to_json();
  }
  // A sign-in still under way is answered with status 400 and an `error` code, so another status
  // ends the attempt.
  if (response->status() != 400) return expired;
  const auto answer = json_or_discarded(*response);
  const auto error = base::string_member(answer, "error").value_or("");
  // The user has not finished signing in; the same device code can be polled again.
  if (error == "authorization_pending") return failure("pending");
  if (error == "slow_down") {
    // The same message as an ordinary wait, so a caller that looks only at the message keeps
    // polling.
    return AuthResult{.message = "pending", .interval = k_slow_down_step}.to_json();
  }
  return expired;
}

}  // namespace halvora::auth
