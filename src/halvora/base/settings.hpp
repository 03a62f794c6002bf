#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace halvora::base {

// The online services' addresses, the built-in public client IDs and the default scopes. Each is
// read from its HALVORA_* environment variable when set; the defaults are the real services.
// Tests point the URLs at the fake cloud.
struct Settings {
  std::string login_url;         // HALVORA_LOGIN_URL: identity platform
  std::string graph_url;         // HALVORA_GRAPH_URL
  std::string powerbi_url;       // HALVORA_POWERBI_URL
  std::string powerapps_url;     // HALVORA_POWERAPPS_URL
  std::string flow_url;          // HALVORA_FLOW_URL
  std::string ews_url;           // HALVORA_EWS_URL
  std::string autodiscover_url;  // HALVORA_AUTODISCOVER_URL: Exchange Autodiscover (SOAP)

  std::string graph_scope;          // HALVORA_GRAPH_SCOPE
  std::string exchange_scope;       // HALVORA_EXCHANGE_SCOPE
  std::string powerbi_scope;        // HALVORA_POWERBI_SCOPE
  std::string powerplatform_scope;  // HALVORA_POWERPLATFORM_SCOPE

  std::string personal_public_client_id;  // HALVORA_PERSONAL_CLIENT_ID
  std::string business_public_client_id;  // HALVORA_BUSINESS_CLIENT_ID

  std::uint16_t port = 47615;  // HALVORA_PORT: the loopback server's preferred port
  // HALVORA_SIDECAR_SILENCE_SECONDS: a sidecar that writes nothing for this long is ended.
  std::chrono::seconds sidecar_silence_limit{600};

  static Settings defaults();
  static Settings from_environment();
};

}  // namespace halvora::base
