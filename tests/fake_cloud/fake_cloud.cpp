/*
 * Builds the two tenants and the seven hosts, and keeps the sign-in state that the routes share:
 * apps, tokens, refresh tokens and device codes. What an issue or create method stores under a
 * fresh string, the matching check method looks up when a request brings that string back. The
 * methods that touch this state take one recursive mutex, so a route that already holds it can
 * call them without blocking itself. The paging methods keep nothing between requests: the
 * position of the next page travels in the link.
 */
#include "fake_cloud.hpp"

#include <algorithm>

#include "halvora/net/url.hpp"
#include "routes.hpp"

namespace halvora::fake {

// The clock is kept by reference, so it must outlive the cloud.
FakeCloud::FakeCloud(const base::Clock& clock) : m_clock(clock) {
  for (const auto* id : {k_source_tenant, k_destination_tenant}) {
    m_tenants.emplace(id, std::make_unique<Tenant>(id));
  }
  register_app(k_source_tenant, "source-app", "source-secret");
  register_app(k_destination_tenant, "destination-app", "destination-secret");

  m_identity = std::make_unique<FakeHost>(*this, "identity", Access::open, "");
  m_graph = std::make_unique<FakeHost>(*this, "graph", Access::bearer_token, k_graph_resource);
  m_download = std::make_unique<FakeHost>(*this, "download", Access::open, "");
  m_upload = std::make_unique<FakeHost>(*this, "upload", Access::open, "");
  m_powerbi =
      std::make_unique<FakeHost>(*this, "powerbi", Access::bearer_token, k_powerbi_resource);
  m_powerapps = std::make_unique<FakeHost>(*this, "powerapps", Access::bearer_token,
                                           k_powerplatform_resource);
  m_ews = std::make_unique<FakeHost>(*this, "ews", Access::open, "");  // checks tokens as EWS does

  // Routes are added last because graph() and the other accessors dereference the host pointers,
  // which are null until the lines above have run.
  add_identity_routes(*this);
  add_download_routes(*this);
  add_upload_routes(*this);
  add_directory_routes(*this);
  add_profile_routes(*this);
  add_drive_routes(*this);
  add_mail_routes(*this);
  add_power_platform_routes(*this);
  add_powerbi_routes(*this);
  add_security_routes(*this);
  add_calendar_routes(*this);
  add_contact_routes(*this);
  add_category_routes(*this);
  add_rule_routes(*this);
  add_todo_routes(*this);
  add_group_routes(*this);
  add_site_routes(*this);
  add_team_routes(*this);
  add_planner_routes(*this);
  add_intune_routes(*this);
  add_coexistence_routes(*this);
  add_report_routes(*this);
  add_ews_routes(*this);
}

FakeCloud::~FakeCloud() {
  // Stop every server before the state its routes use goes away.
  for (auto* host : {m_identity.get(), m_graph.get(), m_download.get(), m_upload.get(),
                     m_powerbi.get(), m_powerapps.get(), m_ews.get()}) {
    // All hosts are stopped before the first one is destroyed, since a route on one host can use
    // another: link_to, for example, reads the Graph host's base URL.
    host->stop();
  }
}

base::Settings FakeCloud::settings() const {
  auto s = base::Settings::defaults();
  s.login_url = m_identity->base_url();
  s.graph_url = m_graph->base_url();
  s.powerbi_url = m_powerbi->base_url();
  s.powerapps_url = m_powerapps->base_url();
  // Power Automate administration shares the Power Apps host, so both settings carry the same URL.
  s.flow_url = m_powerapps->base_url();
  s.ews_url = m_ews->base_url() + "/EWS/Exchange.asmx";
  s.autodiscover_url = m_ews->base_url() + "/autodiscover/autodiscover.svc";
  return s;
}

Tenant* FakeCloud::find_tenant(const std::string& id) {
  // The lock covers the lookup alone. A caller that goes on to use the tenant while requests may
  // be in flight holds lock() itself.
  auto guard = lock();
  const auto it = m_tenants.find(id);
  return it == m_tenants.end() ? nullptr : it->second.get();
}

void FakeCloud::register_app(const std::string& tenant_id, const std::string& client_id,
                             const std::string& secret) {
  auto guard = lock();
  // Entries are appended and not replaced, so an app registered twice with different secrets can
  // sign in with either.
  m_apps.push_back({tenant_id, client_id, secret});
}

bool FakeCloud::app_secret_matches(const std::string& tenant_id, const std::string& client_id,
                                   const std::string& secret) const {
  // lock() is not const, so the const methods lock the mutable mutex directly.
  auto guard = std::unique_lock(m_mutex);
  for (const auto& app : m_apps) {
    if (app.tenant_id == tenant_id && app.client_id == client_id && app.secret == secret) {
      return true;
    }
  }
  return false;
}

void FakeCloud::set_token_lifetime(std::uint64_t seconds) {
  auto guard = lock();
  // Tokens already issued keep their expiry, which is worked out once in issue_token.
  m_token_lifetime = seconds;
}

std::uint64_t FakeCloud::token_lifetime() const {
  auto guard = std::unique_lock(m_mutex);
  return m_token_lifetime;
}

std::string FakeCloud::issue_token(const std::string& tenant_id, const std::string& resource,
                                   TokenKind kind) {
  auto guard = lock();
  // The serial is shared with refresh tokens and device codes and only grows, so no string is
  // issued twice. With serial 7, a Graph token of the source tenant is "at.source-tenant.graph.7".
  auto token = "at." + tenant_id + "." + resource + "." + std::to_string(++m_serial);
  // With the clock at 1000 and the default lifetime of 3599, the token expires at 4599.
  m_tokens[token] = {tenant_id, resource, m_clock.unix_seconds() + m_token_lifetime, kind};
  return token;
}

std::optional<IssuedToken> FakeCloud::check_token(const std::string& token) const {
  auto guard = std::unique_lock(m_mutex);
  const auto it = m_tokens.find(token);
  if (it == m_tokens.end()) return std::nullopt;
  // An expired token is still returned; the caller has to compare expires_at with the clock.
  return it->second;
}

std::string FakeCloud::issue_refresh_token(const std::string& tenant_id,
                                           const std::string& client_id) {
  auto guard = lock();
  auto token = "rt." + tenant_id + "." + std::to_string(++m_serial);
  m_refresh_tokens[token] = {tenant_id, client_id};
  return token;
}

std::optional<std::string> FakeCloud::refresh_token_tenant(const std::string& token,
                                                           const std::string& client_id) const {
  auto guard = std::unique_lock(m_mutex);
  const auto it = m_refresh_tokens.find(token);
  // A token of another client looks the same as an unknown one. The lookup does not use the token
  // up, so it can be redeemed again.
  if (it == m_refresh_tokens.end() || it->second.client_id != client_id) return std::nullopt;
  return it->second.tenant_id;
}

std::vector<std::string> FakeCloud::device_codes() const {
  auto guard = std::unique_lock(m_mutex);
  return m_device_code_order;
}

void FakeCloud::set_device_code_state(const std::string& device_code, DeviceCodeState state,
                                      const std::string& tenant_id) {
  auto guard = lock();
  // at() throws std::out_of_range for a code that was never issued or has been consumed.
  auto& code = m_device_codes.at(device_code);
  code.state = state;
  code.tenant_id = tenant_id;
}

std::string FakeCloud::create_device_code(const std::string& client_id) {
  auto guard = lock();
  auto code = "dc." + std::to_string(++m_serial);
  // A code starts out pending in the source tenant; set_device_code_state moves it to another
  // tenant when it is given one.
  m_device_codes[code] = {client_id, DeviceCodeState::pending, k_source_tenant};
  m_device_code_order.push_back(code);
  return code;
}

std::optional<std::pair<DeviceCodeState, std::string>> FakeCloud::device_code_state(
    const std::string& device_code, const std::string& client_id) const {
  auto guard = std::unique_lock(m_mutex);
  const auto it = m_device_codes.find(device_code);
  if (it == m_device_codes.end() || it->second.client_id != client_id) return std::nullopt;
  return std::pair(it->second.state, it->second.tenant_id);
}

void FakeCloud::consume_device_code(const std::string& device_code) {
  auto guard = lock();
  // Only the state goes: device_codes() still lists the code, while device_code_state finds
  // nothing for it.
  m_device_codes.erase(device_code);
}

nlohmann::json FakeCloud::page_of(const Call& call, const std::vector<nlohmann::json>& items,
                                  std::size_t default_top) const {
  return page_of(
      call, items.size(), [&items](std::size_t i) { return items[i]; }, default_top);
}

nlohmann::json FakeCloud::page_of(const Call& call, std::size_t count,
                                  const std::function<nlohmann::json(std::size_t)>& element,
                                  std::size_t default_top) const {
  std::size_t top = default_top;
  std::size_t skip = 0;
  try {
    // A $top of 0 is raised to 1; with a page size of 0 the next link would repeat the same
    // position for ever.
    if (!call.query("$top").empty()) top = std::max<std::size_t>(1, std::stoul(call.query("$top")));
    if (!call.query("$skiptoken").empty()) skip = std::stoul(call.query("$skiptoken"));
  } catch (...) {
    // One unreadable number resets both, so a bad $skiptoken also drops a valid $top.
    top = default_top;
    skip = 0;
  }
  nlohmann::json value = nlohmann::json::array();
  // With 5 elements, $top=2 and $skiptoken=2, this renders elements 2 and 3 and the link carries
  // $skiptoken=4. The page after that holds element 4 and has no link, as 4 + 2 is not below 5. A
  // skip past the end gives an empty page without a link.
  for (std::size_t i = skip; i < count && i < skip + top; ++i) value.push_back(element(i));
  nlohmann::json page = {{"value", std::move(value)}};
  if (skip + top < count) {
    page["@odata.nextLink"] =
        link_to(call, {"$skiptoken"}, "$skiptoken", std::to_string(skip + top));
  }
  return page;
}

std::string FakeCloud::link_to(const Call& call, const std::vector<std::string>& drop,
                               const std::string& name, const std::string& value) const {
  const auto& target = call.request().target;
  const auto path = target.substr(0, target.find('?'));
  std::string query;
  for (const auto& [key, param] : call.request().params) {
    // Leaving out the old $skiptoken keeps it from appearing twice. The other parameters, $top and
    // $filter among them, carry over, so the following pages keep the same size and selection.
    if (std::find(drop.begin(), drop.end(), key) != drop.end()) continue;
    query += (query.empty() ? "" : "&") + key + "=" + net::encode_query_value(param);
  }
  query += (query.empty() ? "" : "&") + name + "=" + net::encode_query_value(value);
  // The host is the Graph host whichever host took the request, so a route elsewhere that pages
  // this way would send its client to Graph.
  return m_graph->base_url() + path + "?" + query;
}

}  // namespace halvora::fake
