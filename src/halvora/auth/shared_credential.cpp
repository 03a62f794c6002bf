/*
 * Holds a token and its expiry for each resource and fetches a new one when the one in hand is
 * near its end or was refused. get_valid_token and renew take m_mutex and call refresh with it
 * held; refresh posts the credential's own grant and stores the answer. The mutex guards the
 * refresh token in m_credential and the slots of m_tokens.
 */
#include "halvora/auth/shared_credential.hpp"

#include <utility>
#include <vector>

#include "halvora/auth/token_endpoint.hpp"

namespace halvora::auth {

namespace {

constexpr std::uint64_t k_refresh_margin = 300;

// Used as an index into m_tokens, so the enumerators must stay within its four slots.
std::size_t index_of(Resource resource) { return static_cast<std::size_t>(resource); }

}  // namespace

const std::string& scope_of(const base::Settings& settings, Resource resource) {
  switch (resource) {
    case Resource::exchange:
      return settings.exchange_scope;
    case Resource::powerbi:
      return settings.powerbi_scope;
    case Resource::powerplatform:
      return settings.powerplatform_scope;
    case Resource::graph:
      break;
  }
  return settings.graph_scope;
}

SharedCredential::SharedCredential(AuthCredential credential, base::Settings settings,
                                   const base::Clock& clock)
    : m_credential(std::move(credential)), m_settings(std::move(settings)), m_clock(clock) {
  // The other slots keep expires_at 0, so the first request for them goes to refresh.
  auto& graph = m_tokens[index_of(Resource::graph)];
  graph.value = m_credential.token;
  graph.expires_at = m_credential.expires_at;
}

base::Secret SharedCredential::refresh_token() {
  std::lock_guard lock(m_mutex);
  return m_credential.refresh_token;
}

// The caller must hold m_mutex, which is not recursive: locking it again here would deadlock. The
// credential does not change until the answer has yielded an access token.
Result<base::Secret> SharedCredential::refresh(Resource resource, std::uint64_t now) {
  const bool device_code = m_credential.kind == CredentialKind::device_code;
  std::vector<std::pair<std::string, std::string>> form;
  std::string tenant = m_credential.tenant_id;
  if (device_code) {
    tenant = user_tenant(tenant);
    form = {{"client_id", m_credential.client_id},
            {"refresh_token", m_credential.refresh_token.reveal()},
            {"grant_type", "refresh_token"}};
    // The refresh token was issued for Graph; another resource names its scope.
    if (resource != Resource::graph) {
      form.emplace_back("scope", scope_of(m_settings, resource) + " offline_access");
    }
  } else {
    form = {{"client_id", m_credential.client_id},
            {"scope", scope_of(m_settings, resource)},
            {"client_secret", m_credential.client_secret.reveal()},
            {"grant_type", "client_credentials"}};
  }
  const auto failure =
      device_code ? "Failed to refresh device code token" : "Failed to refresh client secret token";
  auto response =
      m_http.send(net::Request::post(token_endpoint(m_settings, tenant)).form_body(form));
  if (!response) return fail(failure);
  auto answer = response->json();
  if (!answer) return fail(failure);
  const auto* access_token = access_token_of(*answer);
  if (access_token == nullptr) return fail(failure);

  if (device_code) {
    // The service may send a new refresh token in place of the one used; without one the old
    // stays.
    const auto rotated = answer->find("refresh_token");
    if (rotated != answer->end() && rotated->is_string()) {
      m_credential.refresh_token = base::Secret(rotated->get<std::string>());
    }
  }
  auto& slot = m_tokens[index_of(resource)];
  slot.value = base::Secret(*access_token);
  // now was read before the request went out, so the stored expiry errs on the early side.
  slot.expires_at = now + lifetime_of(*answer);
  return slot.value;
}

Result<base::Secret> get_valid_token(SharedCredential& credential, Resource resource) {
  std::lock_guard lock(credential.m_mutex);
  const auto now = credential.m_clock.unix_seconds();
  const auto& slot = credential.m_tokens[index_of(resource)];
  // With expires_at 1000, the token is still used at 699 (1000 > 999) and replaced at 700.
  if (slot.expires_at > now + k_refresh_margin) return slot.value;
  return credential.refresh(resource, now);
}

Result<base::Secret> SharedCredential::token(Resource resource) {
  return get_valid_token(*this, resource);
}

Result<base::Secret> SharedCredential::renew(Resource resource, const base::Secret& refused) {
  std::lock_guard lock(m_mutex);
  const auto now = m_clock.unix_seconds();
  const auto& slot = m_tokens[index_of(resource)];
  // Another task may have renewed the token while this one waited for the lock; the slot then
  // differs from `refused` and is returned without a second request.
  if (!(slot.value == refused) && slot.expires_at > now + k_refresh_margin) return slot.value;
  return refresh(resource, now);
}

base::Secret token_or_empty(SharedCredential& credential, Resource resource) {
  return get_valid_token(credential, resource).value_or(base::Secret());
}

}  // namespace halvora::auth
