#pragma once

#include "halvora/base/result.hpp"
#include "halvora/base/secret.hpp"

namespace halvora::auth {

// The services a token is issued for. Power BI and the Power Platform refuse a Graph token, so
// each resource has a token of its own, obtained from the same secret or refresh token.
enum class Resource { graph, exchange, powerbi, powerplatform };

// Whether a side signed in with a personal account or a work or school one.
enum class AccountKind { business, personal };

// Where a request's bearer token comes from. Shared by every thread of a run.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  // A token of `resource` that is good for a while yet.
  virtual Result<base::Secret> token(Resource resource) = 0;
  // A token to replace `refused`, which the service answered 401 to: a new one when `refused` is
  // still the one in hand, else the one another thread renewed meanwhile.
  virtual Result<base::Secret> renew(Resource resource, const base::Secret& refused) = 0;
};

// One token, whatever the resource, for callers that hold just that; it cannot be renewed.
class FixedToken final : public TokenSource {
 public:
  explicit FixedToken(base::Secret token) : m_token(std::move(token)) {}
  Result<base::Secret> token(Resource) override { return m_token; }
  Result<base::Secret> renew(Resource, const base::Secret&) override {
    return fail("The token was refused and cannot be renewed");
  }

 private:
  base::Secret m_token;
};

}  // namespace halvora::auth
