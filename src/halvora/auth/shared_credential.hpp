#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "halvora/auth/auth_credential.hpp"
#include "halvora/auth/token_source.hpp"
#include "halvora/base/clock.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/secret.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/net/http_client.hpp"

namespace halvora::auth {

// The default scope of a resource ("https://graph.microsoft.com/.default"), from the settings.
const std::string& scope_of(const base::Settings& settings, Resource resource);

// One side's credential, shared by every task of a run. The page's token serves Graph; the
// other resources start without one. Only get_valid_token and renew read or change it.
class SharedCredential final : public TokenSource {
 public:
  SharedCredential(AuthCredential credential, base::Settings settings, const base::Clock& clock);
  SharedCredential(const SharedCredential&) = delete;
  SharedCredential& operator=(const SharedCredential&) = delete;

  CredentialKind kind() const { return m_credential.kind; }
  // The refresh token in hand: the page's, or the one the service gave in its place.
  base::Secret refresh_token();

  // get_valid_token.
  Result<base::Secret> token(Resource resource) override;
  // A new token when `refused` is the one in hand (the service no longer takes it, whatever its
  // lifetime said), else the one in hand; the same refresh errors as get_valid_token.
  Result<base::Secret> renew(Resource resource, const base::Secret& refused) override;

 private:
  friend Result<base::Secret> get_valid_token(SharedCredential& credential, Resource resource);

  struct Token {
    base::Secret value;
    std::uint64_t expires_at = 0;
  };

  Result<base::Secret> refresh(Resource resource, std::uint64_t now);

  std::mutex m_mutex;
  AuthCredential m_credential;
  std::array<Token, 4> m_tokens;
  base::Settings m_settings;
  const base::Clock& m_clock;
  net::HttpClient m_http;  // refreshes only; never the run's client
};

// A token of `resource` with more than 300 seconds to live: the one in hand, or a new one from
// the identity platform by the credential's own grant. The credential's lock is held for the
// whole call, across the refresh, so tasks that find the token stale at once cause one refresh.
// Errors: "Failed to refresh client secret token" / "Failed to refresh device code token"; the
// credential is then unchanged and the next call tries again.
Result<base::Secret> get_valid_token(SharedCredential& credential,
                                     Resource resource = Resource::graph);

// get_valid_token, or the empty token when none can be had: the request then goes out with
// "Bearer " alone and takes the service's refusal as its ordinary failure.
base::Secret token_or_empty(SharedCredential& credential, Resource resource = Resource::graph);

}  // namespace halvora::auth
