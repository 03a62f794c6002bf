/*
 * Ties a connection, a token source, a resource and a retry policy together and offers JSON calls
 * on top. The JSON methods build a request and pass it to json_of, which goes through send and
 * call down to send_until_answered; remove joins that path at send. A failure at any step comes
 * back as the error of the returned result.
 */
#include "halvora/graph/service.hpp"

#include <utility>

namespace halvora::graph {

// Only the address of `tokens` is kept, so the token source must outlive this service and its
// copies, including those made by for_resource.
Service::Service(Connection connection, auth::TokenSource& tokens, auth::AccountKind kind,
                 auth::Resource resource, RetryPolicy policy)
    : m_connection(connection),
      m_tokens(&tokens),
      m_kind(kind),
      m_resource(resource),
      m_policy(policy) {}

Service Service::for_resource(auth::Resource resource) const {
  Service other = *this;
  other.m_resource = resource;
  return other;
}

Result<net::Response> Service::call(const RequestMaker& make) const {
  return send_until_answered(m_connection, Bearer{m_tokens, m_resource}, make, m_policy);
}

Result<net::Response> Service::call(const net::Request& request) const {
  return call(copies_of(request));
}

Result<net::Response> Service::send(const net::Request& request) const {
  return success_or_refusal(call(request));
}

Result<nlohmann::json> Service::json_of(const net::Request& request) const {
  auto response = send(request);
  if (!response) return fail(response.error());
  auto text = response->text();
  if (!text) return fail(text.error());
  // Empty text is not valid JSON and would become a decoding error below, so a success without a
  // body returns null here.
  if (text->empty()) return nlohmann::json();
  // With exceptions turned off by the last argument, malformed text yields a discarded value,
  // tested next.
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) {
    return fail(Error(ErrorKind::decoding, net::decoding_error(response->url())));
  }
  return parsed;
}

Result<nlohmann::json> Service::get(const std::string& url) const {
  return json_of(net::Request::get(url));
}

Result<nlohmann::json> Service::post(const std::string& url, const nlohmann::json& body) const {
  return json_of(net::Request::post(url).json_body(body));
}

Result<nlohmann::json> Service::patch(const std::string& url, const nlohmann::json& body) const {
  return json_of(net::Request("PATCH", url).json_body(body));
}

Status Service::remove(const std::string& url) const {
  auto response = send(net::Request("DELETE", url));
  if (!response) return fail(response.error());
  return {};
}

}  // namespace halvora::graph
