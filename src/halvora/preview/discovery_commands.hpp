#pragma once

// The page commands of discovery, preview and assessment, each a body over the command's
// arguments and the services, and the one HTTP client that all of them share.

#include <nlohmann/json.hpp>

#include "halvora/base/clock.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/net/http_client.hpp"
#include "halvora/preview/preview_request.hpp"

namespace halvora::preview {

// The application's client of the discovery commands: made once by the setup hook and shared
// by every call, so connections are reused from one call to the next.
class DiscoveryClient {
 public:
  DiscoveryClient(const base::Settings& settings, base::Sleeper& sleeper, const base::Clock& clock,
                  base::ProcessLauncher* sidecar_launcher)
      : m_services{m_http, sleeper, settings, clock, sidecar_launcher} {}

  const Services& services() const { return m_services; }

 private:
  net::HttpClient m_http;
  Services m_services;
};

using DiscoveryAnswer = Result<nlohmann::ordered_json>;

DiscoveryAnswer fetch_tenant_users(const base::CommandArgs& args, const Services& services);
DiscoveryAnswer fetch_guest_users(const base::CommandArgs& args, const Services& services);
DiscoveryAnswer fetch_security_groups(const base::CommandArgs& args, const Services& services);
DiscoveryAnswer fetch_m365_groups(const base::CommandArgs& args, const Services& services);
DiscoveryAnswer fetch_tenant_teams(const base::CommandArgs& args, const Services& services);
DiscoveryAnswer fetch_tenant_sites(const base::CommandArgs& args, const Services& services);

}  // namespace halvora::preview
