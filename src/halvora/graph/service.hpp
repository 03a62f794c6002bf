#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "halvora/auth/token_source.hpp"
#include "halvora/base/result.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/graph/retry_policy.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/net/http_client.hpp"
#include "halvora/net/request.hpp"

namespace halvora::graph {

// One side of a run as a service to talk to: the run's connection, the side's tokens, its
// account kind and the resource its tokens are for. Every request goes through one retry policy
// with the side's token; nothing else sets a bearer. Cheap to copy; the connection and the
// tokens are borrowed from the run.
class Service {
 public:
  Service(Connection connection, auth::TokenSource& tokens,
          auth::AccountKind kind = auth::AccountKind::business,
          auth::Resource resource = auth::Resource::graph, RetryPolicy policy = {});

  const Connection& connection() const { return m_connection; }
  auth::AccountKind account_kind() const { return m_kind; }
  auth::Resource resource() const { return m_resource; }
  // The same side, with tokens for another resource.
  Service for_resource(auth::Resource resource) const;

  // Sends with the side's token under the policy; any status is an answer.
  Result<net::Response> call(const net::Request& request) const;
  Result<net::Response> call(const RequestMaker& make) const;
  // As call, but only a 2xx answer is a response; otherwise graph::refusal.
  Result<net::Response> send(const net::Request& request) const;

  // The answer's JSON (null for an empty body) of a request that must succeed.
  Result<nlohmann::json> get(const std::string& url) const;
  Result<nlohmann::json> post(const std::string& url, const nlohmann::json& body) const;
  Result<nlohmann::json> patch(const std::string& url, const nlohmann::json& body) const;
  Status remove(const std::string& url) const;

 private:
  Result<nlohmann::json> json_of(const net::Request& request) const;

  Connection m_connection;
  auth::TokenSource* m_tokens;
  auth::AccountKind m_kind;
  auth::Resource m_resource;
  RetryPolicy m_policy;
};

}  // namespace halvora::graph
