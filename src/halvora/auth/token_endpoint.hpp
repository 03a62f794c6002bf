#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "halvora/base/settings.hpp"

namespace halvora::auth {

// "{login}/{tenant}/oauth2/v2.0/token" and ".../devicecode", the tenant one encoded segment.
std::string token_endpoint(const base::Settings& settings, std::string_view tenant);
std::string device_code_endpoint(const base::Settings& settings, std::string_view tenant);

// The tenant segment of user sign-ins: "common" stands in for an empty one.
std::string user_tenant(std::string_view tenant);

// A token answer's lifetime: "expires_in" when it is a non-negative integer, else 3599.
std::uint64_t lifetime_of(const nlohmann::json& answer);

// The "access_token" of a token answer when it is a string.
const std::string* access_token_of(const nlohmann::json& answer);

}  // namespace halvora::auth
