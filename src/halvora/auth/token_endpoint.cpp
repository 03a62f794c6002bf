/*
 * Builds the tenant's token and device-code URLs and reads two fields from a token answer. The
 * readers check the JSON's shape before each access, so an unexpected answer gives a default or
 * null instead of an exception.
 */
#include "halvora/auth/token_endpoint.hpp"

#include "halvora/net/url.hpp"

namespace halvora::auth {

namespace {

constexpr std::uint64_t k_default_lifetime = 3599;

}  // namespace

std::string token_endpoint(const base::Settings& settings, std::string_view tenant) {
  return settings.login_url + "/" + net::encode_path_segment(tenant) + "/oauth2/v2.0/token";
}

std::string device_code_endpoint(const base::Settings& settings, std::string_view tenant) {
  return settings.login_url + "/" + net::encode_path_segment(tenant) + "/oauth2/v2.0/devicecode";
}

std::string user_tenant(std::string_view tenant) {
  return tenant.empty() ? std::string("common") : std::string(tenant);
}

std::uint64_t lifetime_of(const nlohmann::json& answer) {
  if (!answer.is_object()) return k_default_lifetime;
  const auto it = answer.find("expires_in");
  // A quoted "3600" is no unsigned number and gives 3599.
  if (it == answer.end() || !it->is_number_unsigned()) return k_default_lifetime;
  return it->get<std::uint64_t>();
}

// The pointer refers into `answer`, so it is valid only while that value lives unchanged.
const std::string* access_token_of(const nlohmann::json& answer) {
  if (!answer.is_object()) return nullptr;
  const auto it = answer.find("access_token");
  if (it == answer.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace halvora::auth
