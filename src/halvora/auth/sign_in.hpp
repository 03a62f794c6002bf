#pragma once

#include <nlohmann/json.hpp>

#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/settings.hpp"

namespace halvora::auth {

// The four sign-in commands of the page. Each reads its text arguments (an unreadable one
// rejects the call with the argument error before any request), makes one request to the
// identity platform at settings.login_url through a client of its own, and answers; none retries.
// Replies keep their member order, so they are ordered JSON.
//
// AuthResult: {success, token, refresh_token, expires_in, message}, absent values null.

// tenantId, clientId, clientSecret: client credentials with the Graph scope.
Result<nlohmann::ordered_json> authenticate_client_secret(const base::CommandArgs& args,
                                                          const base::Settings& settings);

// The same with the Exchange Online scope (the token of the EWS sidecar).
Result<nlohmann::ordered_json> authenticate_outlook(const base::CommandArgs& args,
                                                    const base::Settings& settings);

// clientId, tenantId: starts a device-code sign-in; answers a DeviceCodeResult
// {device_code, user_code, verification_uri, message, interval}. The only command that rejects
// the call on failure: "Network error: ...", "Failed to parse device code response",
// "API Error: {body}".
Result<nlohmann::ordered_json> get_device_code(const base::CommandArgs& args,
                                               const base::Settings& settings);

// clientId, deviceCode, tenantId: one poll. While the user has not finished, the message is
// "pending"; when the identity platform asks to slow down, the reply is "pending" too and
// carries "interval": 5, the seconds the page adds to its polling interval.
Result<nlohmann::ordered_json> poll_device_code(const base::CommandArgs& args,
                                                const base::Settings& settings);

}  // namespace halvora::auth
