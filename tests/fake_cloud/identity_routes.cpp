/*
 * Answers two OAuth 2.0 endpoints of the identity host: one trades a grant for a bearer token, the
 * other starts a device sign-in. parse_form turns the URL-encoded body into a map, and grant_type
 * picks the function that checks the grant and replies. Successful grants share token_answer and
 * refusals share reply_oauth_error. No state is kept here: client secrets, refresh tokens and
 * device codes are checked and issued by FakeCloud, which the handlers hold by reference and which
 * must outlive them. A device code has to be created, then approved, before its grant yields
 * tokens.
 */
#include <map>
#include <sstream>

#include "fake_cloud.hpp"
#include "routes.hpp"

namespace halvora::fake {

namespace {

// Splits at each '&' and then at the first '=' of a pair, so "a=1=2" gives "a" the value "1=2". A
// pair without '=' gets an empty value, and a repeated name keeps its last value.
std::map<std::string, std::string> parse_form(const std::string& body) {
  std::map<std::string, std::string> fields;
  std::size_t pos = 0;
  // The bound is inclusive: an empty body or a trailing '&' yields one last empty pair, which is
  // skipped below. After the last pair pos is one past the size, which ends the loop.
  while (pos <= body.size()) {
    const auto end = std::min(body.find('&', pos), body.size());
    const auto pair = body.substr(pos, end - pos);
    const auto eq = pair.find('=');
    auto decode = [](std::string text) {
      // The plus signs go first: "a%2Bb+c" becomes "a+b c". Decoding first would turn the encoded
      // plus into a space as well.
      for (auto& c : text) {
        if (c == '+') c = ' ';
      }
      return percent_decode(text);
    };
    if (!pair.empty()) {
      fields[decode(pair.substr(0, eq))] =
          eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
    }
    pos = end + 1;
  }
  return fields;
}

// Writes the flat error object of OAuth, where "error" is a string that clients branch on; most
// refusals below share status 400.
void reply_oauth_error(Call& call, int status, const std::string& error,
                       const std::string& description) {
  call.reply_json(status, {{"error", error}, {"error_description", description}});
}

// The resource a scope asks for; user permissions without a resource name are Graph's.
std::optional<std::string> resource_of(const std::string& scope) {
  std::istringstream words(scope);
  std::string word;
  // The last word that names a resource decides, so "openid User.Read" gives Graph.
  std::optional<std::string> resource;
  while (words >> word) {
    if (word == "offline_access" || word == "openid" || word == "profile") continue;
    if (word.find("outlook.office365.com") != std::string::npos) {
      resource = k_exchange_resource;
    } else if (word.find("analysis.windows.net/powerbi") != std::string::npos) {
      resource = k_powerbi_resource;
    } else if (word.find("service.powerapps.com") != std::string::npos) {
      resource = k_powerplatform_resource;
    } else if (word.find("graph.microsoft.com") != std::string::npos ||
               word.find('/') == std::string::npos) {
      resource = k_graph_resource;
    } else {
      // One word with a slash and an unknown resource refuses the whole scope, whatever the other
      // words resolved to.
      return std::nullopt;
    }
  }
  // Still empty when the scope held nothing but the words skipped above; callers treat that like
  // an unknown resource.
  return resource;
}

nlohmann::json token_answer(FakeCloud& cloud, const std::string& tenant,
                            const std::string& resource, TokenKind kind) {
  return {{"token_type", "Bearer"},
          {"expires_in", cloud.token_lifetime()},
          {"ext_expires_in", cloud.token_lifetime()},
          {"access_token", cloud.issue_token(tenant, resource, kind)}};
}

void client_credentials(FakeCloud& cloud, Call& call, const std::string& tenant,
                        std::map<std::string, std::string>& form) {
  // A reference into the map; it stays valid although form[...] below may insert names, because
  // std::map does not move its elements.
  const auto& scope = form["scope"];
  const auto resource = resource_of(scope);
  // Both tests are needed: "User.Read" resolves to Graph but lacks the suffix, and an unknown
  // resource may carry the suffix.
  if (!resource || !scope.ends_with("/.default")) {
    reply_oauth_error(call, 400, "invalid_scope",
                      "AADSTS1002012: The provided value for scope " + scope +
                          " is not valid. Client credential flows must have a scope value "
                          "with /.default suffixed to the resource identifier.");
    return;
  }
  if (cloud.find_tenant(tenant) == nullptr) {
    reply_oauth_error(call, 400, "invalid_request",
                      "AADSTS90002: Tenant '" + tenant + "' not found.");
    return;
  }
  // Comes after the tenant lookup, so an unknown tenant is reported as such and not as a wrong
  // secret.
  if (!cloud.app_secret_matches(tenant, form["client_id"], form["client_secret"])) {
    reply_oauth_error(call, 401, "invalid_client",
                      "AADSTS7000215: Invalid client secret provided.");
    return;
  }
  call.reply_json(200, token_answer(cloud, tenant, *resource, TokenKind::application));
}

void refresh(FakeCloud& cloud, Call& call, std::map<std::string, std::string>& form) {
  // The tenant comes from the refresh token and client id; the tenant in the request path plays no
  // part in this grant.
  const auto tenant = cloud.refresh_token_tenant(form["refresh_token"], form["client_id"]);
  if (!tenant) {
    reply_oauth_error(call, 400, "invalid_grant",
                      "AADSTS9002313: Invalid request. Request is malformed or invalid.");
    return;
  }
  // Without a scope the new token is for Graph. With one it may be for another resource, which is
  // how one sign-in serves several.
  const auto resource = form["scope"].empty() ? std::optional<std::string>(k_graph_resource)
                                              : resource_of(form["scope"]);
  if (!resource) {
    reply_oauth_error(call, 400, "invalid_scope", "AADSTS70011: The provided scope is not valid.");
    return;
  }
  auto answer = token_answer(cloud, *tenant, *resource, TokenKind::delegated);
  // Each successful refresh also hands out a refresh token, so a client can carry on from the
  // newest answer.
  answer["refresh_token"] = cloud.issue_refresh_token(*tenant, form["client_id"]);
  call.reply_json(200, answer);
}

void device_code_grant(FakeCloud& cloud, Call& call, std::map<std::string, std::string>& form) {
  const auto state = cloud.device_code_state(form["device_code"], form["client_id"]);
  if (!state) {
    reply_oauth_error(call, 400, "bad_verification_code",
                      "AADSTS70019: Verification code expired.");
    return;
  }
  // Each state but approved answers and returns. Pending and slow_down ask the client to poll
  // again, while declined and expired end the sign-in.
  switch (state->first) {
    case DeviceCodeState::pending:
      reply_oauth_error(call, 400, "authorization_pending",
                        "AADSTS70016: OAuth 2.0 device flow error. Authorization is pending.");
      return;
    case DeviceCodeState::slow_down:
      reply_oauth_error(call, 400, "slow_down", "Polling too fast.");
      return;
    case DeviceCodeState::declined:
      reply_oauth_error(call, 400, "authorization_declined",
                        "AADSTS70000: The user declined the sign-in.");
      return;
    case DeviceCodeState::expired:
      reply_oauth_error(call, 400, "expired_token", "AADSTS70020: The device code expired.");
      return;
    case DeviceCodeState::approved:
      break;
  }
  // Reached only once the sign-in is approved, so polling early does not use up the code.
  cloud.consume_device_code(form["device_code"]);
  // The resource is Graph whatever was asked for; tokens for other resources come from the refresh
  // grant with a scope.
  auto answer = token_answer(cloud, state->second, k_graph_resource, TokenKind::delegated);
  answer["refresh_token"] = cloud.issue_refresh_token(state->second, form["client_id"]);
  call.reply_json(200, answer);
}

}  // namespace

void add_identity_routes(FakeCloud& cloud) {
  cloud.identity().route("POST", R"(/([^/]*)/oauth2/v2\.0/token)", [&cloud](Call& call) {
    auto form = parse_form(call.request().body);
    const auto tenant = call.param(1);
    const auto& grant = form["grant_type"];
    if (grant == "client_credentials") {
      client_credentials(cloud, call, tenant, form);
    } else if (grant == "refresh_token") {
      refresh(cloud, call, form);
    } else if (grant == "urn:ietf:params:oauth:grant-type:device_code") {
      device_code_grant(cloud, call, form);
    } else {
      reply_oauth_error(call, 400, "unsupported_grant_type",
                        "AADSTS70003: The app requested an unsupported grant type.");
    }
  });

  cloud.identity().route("POST", R"(/([^/]*)/oauth2/v2\.0/devicecode)", [&cloud](Call& call) {
    auto form = parse_form(call.request().body);
    if (form["client_id"].empty() || form["scope"].empty()) {
      reply_oauth_error(call, 400, "invalid_request",
                        "AADSTS900144: The request body must contain client_id and scope.");
      return;
    }
    const auto code = cloud.create_device_code(form["client_id"]);
    // The user code is the part after the first dot: a device code "x.17" would give "FAKE-17".
    // Without a dot, find gives npos, npos + 1 wraps to 0 and the whole code is used.
    const auto user_code = "FAKE-" + code.substr(code.find('.') + 1);
    const auto uri = cloud.identity().base_url() + "/devicelogin";
    call.reply_json(200,
                    {{"user_code", user_code},
                     {"device_code", code},
                     {"verification_uri", uri},
                     {"expires_in", 900},
                     {"interval", 5},
                     {"message", "To sign in, use a web browser to open the page " + uri +
                                     " and enter the code " + user_code + " to authenticate."}});
  });
}

}  // namespace halvora::fake
