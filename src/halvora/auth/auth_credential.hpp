#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "halvora/base/result.hpp"
#include "halvora/base/secret.hpp"

namespace halvora::auth {

enum class CredentialKind { client_secret, device_code };

// The sign-in of one tenant side as the page sends it: a JSON object tagged by "type",
// "ClientSecret" (tenant_id, client_id, client_secret, token, expires_at) or "DeviceCode"
// (tenant_id, client_id, refresh_token, token, expires_at). Secrets never print.
struct AuthCredential {
  CredentialKind kind = CredentialKind::client_secret;
  std::string tenant_id;
  std::string client_id;
  base::Secret client_secret;  // ClientSecret only
  base::Secret refresh_token;  // DeviceCode only
  base::Secret token;
  std::uint64_t expires_at = 0;  // seconds since the Unix epoch
};

// Reads one credential value, the object form or the array form ([variant, five fields]). The
// error is the JSON reader's description; CommandArgs::read(key, read_auth_credential) makes it
// the command's argument error for that key.
Result<AuthCredential> read_auth_credential(const nlohmann::json& value);

}  // namespace halvora::auth
