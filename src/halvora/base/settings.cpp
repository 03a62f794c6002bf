/*
 * Builds the settings in two layers: the built-in defaults first, then the environment variables
 * that hold a usable value. Text variables replace their field as they stand, while numeric ones
 * are parsed in full before they count, so a bad number costs a line on standard error and not the
 * default. Nothing is cached here, so each call to from_environment() reads the environment again.
 */
#include "halvora/base/settings.hpp"

#include <charconv>
#include <cstdlib>
#include <iostream>

namespace halvora::base {

namespace {

// An empty variable counts as unset, so the environment can replace a default but cannot blank it.
void override_from(const char* name, std::string& field) {
  const char* value = std::getenv(name);
  if (value != nullptr && *value != '\0') field = value;
}

std::string without_trailing_slash(std::string url) {
  while (url.size() > 1 && url.back() == '/') url.pop_back();
  return url;
}

// Sets `value` from the decimal number in variable `name`; a value that is not one is reported
// and the default kept.
template <class T>
void number_from(const char* name, T& value, const char* what) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return;
  // Parsed into a separate variable, so `value` still holds the default when the message below
  // prints it.
  T parsed{};
  const char* end = text + std::char_traits<char>::length(text);
  const auto [stop, error] = std::from_chars(text, end, parsed);
  // Both checks are needed: "80x" parses as 80 but stops before the end, and "70000" is out of
  // range for a 16-bit port. A leading blank or plus sign fails as well.
  if (error == std::errc{} && stop == end) {
    value = parsed;
  } else {
    std::cerr << name << " is not " << what << "; using " << value << '\n';
  }
}

}  // namespace

// The port and the sidecar limit are not set here; they come from the member initialisers in the
// struct.
Settings Settings::defaults() {
  Settings s;
  s.login_url = "https://login.microsoftonline.com";
  s.graph_url = "https://graph.microsoft.com";
  s.powerbi_url = "https://api.powerbi.com";
  s.powerapps_url = "https://api.powerapps.com";
  s.flow_url = "https://api.flow.microsoft.com";
  s.ews_url = "https://outlook.office365.com/EWS/Exchange.asmx";
  s.autodiscover_url = "https://autodiscover-s.outlook.com/autodiscover/autodiscover.svc";
  s.graph_scope = "https://graph.microsoft.com/.default";
  s.exchange_scope = "https://outlook.office365.com/.default";
  s.powerbi_scope = "https://analysis.windows.net/powerbi/api/.default";
  s.powerplatform_scope = "https://service.powerapps.com/.default";
  s.personal_public_client_id = "14d82eec-204b-4c2f-b7e8-296a70dab67e";
  s.business_public_client_id = "14d82eec-204b-4c2f-b7e8-296a70dab67e";
  return s;
}

Settings Settings::from_environment() {
  Settings s = defaults();
  override_from("HALVORA_LOGIN_URL", s.login_url);
  override_from("HALVORA_GRAPH_URL", s.graph_url);
  override_from("HALVORA_POWERBI_URL", s.powerbi_url);
  override_from("HALVORA_POWERAPPS_URL", s.powerapps_url);
  override_from("HALVORA_FLOW_URL", s.flow_url);
  override_from("HALVORA_EWS_URL", s.ews_url);
  override_from("HALVORA_AUTODISCOVER_URL", s.autodiscover_url);
  override_from("HALVORA_GRAPH_SCOPE", s.graph_scope);
  override_from("HALVORA_EXCHANGE_SCOPE", s.exchange_scope);
  override_from("HALVORA_POWERBI_SCOPE", s.powerbi_scope);
  override_from("HALVORA_POWERPLATFORM_SCOPE", s.powerplatform_scope);
  override_from("HALVORA_PERSONAL_CLIENT_ID", s.personal_public_client_id);
  override_from("HALVORA_BUSINESS_CLIENT_ID", s.business_public_client_id);
  // The EWS and Autodiscover addresses are not in this list: they name a complete endpoint and are
  // kept exactly as given.
  for (auto* url : {&s.login_url, &s.graph_url, &s.powerbi_url, &s.powerapps_url, &s.flow_url}) {
    *url = without_trailing_slash(*url);
  }
  number_from("HALVORA_PORT", s.port, "a port number");
  auto silence = static_cast<unsigned>(s.sidecar_silence_limit.count());
  number_from("HALVORA_SIDECAR_SILENCE_SECONDS", silence, "a number of seconds");
  // Zero parses as a valid number but is ignored without a message, so the limit stays at its
  // default.
  if (silence > 0) s.sidecar_silence_limit = std::chrono::seconds(silence);
  return s;
}

}  // namespace halvora::base
