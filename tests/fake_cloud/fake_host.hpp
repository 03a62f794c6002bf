#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tenant.hpp"
#include "traffic.hpp"

namespace halvora::fake {

class FakeCloud;

// Who a token acts for: a signed-in user (device code and refresh grants) or the application
// alone (client credentials). Some Graph APIs accept only the former.
enum class TokenKind { application, delegated };

// One request being answered by a route.
class Call {
 public:
  Call(const httplib::Request& request, httplib::Response& response, std::smatch match,
       Tenant* tenant, TokenKind token_kind = TokenKind::application)
      : m_request(request),
        m_response(response),
        m_match(std::move(match)),
        m_tenant(tenant),
        m_token_kind(token_kind) {}

  const httplib::Request& request() const { return m_request; }
  httplib::Response& response() { return m_response; }
  // The tenant named by the bearer token (hosts that check tokens only).
  Tenant& tenant() const { return *m_tenant; }
  // Whom the bearer token acts for (hosts that check tokens only).
  TokenKind token_kind() const { return m_token_kind; }
  // The n-th group of the route's pattern, percent-decoded.
  std::string param(std::size_t n) const;
  // A query parameter, decoded; "" when absent.
  std::string query(const std::string& name) const;
  // The body parsed as JSON; discarded when it is not JSON.
  nlohmann::json json_body() const;

  void reply_json(int status, const nlohmann::json& body);
  // The Graph error shape: {"error":{"code":..., "message":...}}.
  void reply_error(int status, const std::string& code, const std::string& message);

 private:
  const httplib::Request& m_request;
  httplib::Response& m_response;
  std::smatch m_match;
  Tenant* m_tenant;
  TokenKind m_token_kind;
};

using Handler = std::function<void(Call&)>;

// Who may call a host: anyone (identity, pre-authenticated download and upload URLs), or a
// bearer token of the host's resource.
enum class Access { open, bearer_token };

// One server of the fake cloud on 127.0.0.1 and a port of its own. Every request is recorded,
// then faults are applied, then the token is checked, then the first route whose method and
// pattern (a regular expression over the raw path) match answers it.
class FakeHost {
 public:
  FakeHost(FakeCloud& cloud, std::string name, Access access, std::string resource);
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  void route(std::string method, const std::string& pattern, Handler handler);

  const std::string& name() const { return m_name; }
  // "http://127.0.0.1:{port}"
  const std::string& base_url() const { return m_base_url; }
  void stop();

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  void dispatch(const httplib::Request& request, httplib::Response& response);
  // The token's tenant and kind, or nothing when the request has been refused.
  std::optional<std::pair<Tenant*, TokenKind>> authorise(const httplib::Request& request,
                                                         httplib::Response& response);

  FakeCloud& m_cloud;
  std::string m_name;
  Access m_access;
  std::string m_resource;
  std::vector<Route> m_routes;
  httplib::Server m_server;
  std::string m_base_url;
  std::thread m_thread;
};

// Closes the connection that carries `request` without an answer.
void drop_connection(const httplib::Request& request);
// Percent-decoding of one path segment.
std::string percent_decode(std::string_view text);

}  // namespace halvora::fake
