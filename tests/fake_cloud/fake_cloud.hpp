#pragma once

// The fake online services for tests and benchmarks: identity platform, Graph, a download host,
// an upload host, Power BI and Power Apps administration, Exchange Web Services, each a cpp-httplib
// server on 127.0.0.1 with a port of its own, over one in-memory source tenant and one destination
// tenant.
//
// It behaves like the real services wherever a lenient fake would hide a fault: Graph refuses a
// missing, expired or foreign token with 401, page links are absolute URLs, "/content" answers
// 302 to another host, the upload host refuses an Authorization header, ranges out of order,
// a wrong total and ranges that break the session's own rules (UploadRules: drive sessions take
// multiples of 327,680 bytes but the last, mail-attachment sessions at most 4 MiB per range).
//
// Adding a workload:
//   1. Put its data in the tenants: a JSON collection (tenant.collection("contacts")) or a state
//      type of its own (struct MailStore {...}; tenant.state<MailStore>()).
//   2. Write <workload>_routes.cpp with `void add_<workload>_routes(FakeCloud& cloud)` that calls
//      cloud.graph().route("GET", R"(/v1.0/users/([^/]+)/contacts)", handler); the handler gets
//      a Call with the token's tenant, the pattern's groups and the body. Use
//      cloud.page_of(call, items) for collections, so paging matches the real service.
//   3. Call it from FakeCloud's constructor (fake_cloud.cpp) and add the file to CMakeLists.txt.
// Tokens of the device-code and refresh grants act for a signed-in user (TokenKind::delegated),
// client-credential tokens for the application alone; routes of APIs that the service opens to
// signed-in users only answer the latter with its 403 (require_delegated in outlook_owner.hpp).
// Tests inject faults with cloud.faults().add(Fault::status(429)...) and read what was sent
// with cloud.log(). cpp-httplib 0.11 listens with a backlog of 5: more than about 5 connections
// opened at the same instant make the extra ones wait a second for the kernel to retry.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "halvora/base/clock.hpp"
#include "halvora/base/settings.hpp"

#include "blob.hpp"
#include "fake_host.hpp"
#include "tenant.hpp"
#include "traffic.hpp"

namespace halvora::fake {

inline constexpr const char* k_source_tenant = "source-tenant";
inline constexpr const char* k_destination_tenant = "destination-tenant";

// The resources a token can be issued for, as the fake names them.
inline constexpr const char* k_graph_resource = "graph";
inline constexpr const char* k_exchange_resource = "exchange";
inline constexpr const char* k_powerbi_resource = "powerbi";
inline constexpr const char* k_powerplatform_resource = "powerplatform";

enum class DeviceCodeState { pending, slow_down, declined, expired, approved };

struct IssuedToken {
  std::string tenant_id;
  std::string resource;
  std::uint64_t expires_at = 0;  // unix seconds on the cloud's clock
  TokenKind kind = TokenKind::application;
};

// What the upload host does with a finished upload: store it and give the created item.
using UploadFinisher = std::function<nlohmann::json(Tenant&, Blob)>;

// How an upload session takes its ranges and answers them. The defaults are those of drive
// sessions: fragments of a multiple of 320 KiB (but the last) up to 60 MiB, answered 202 until
// the last, which is answered with the created item.
struct UploadRules {
  std::uint64_t fragment_unit = 327'680;  // 0: any length
  std::uint64_t max_fragment = 60ull * 1024 * 1024;
  int progress_status = 202;  // mail-attachment sessions answer 200 with "nextExpectedRanges"
  bool requires_octet_stream = false;  // a Content-Type of application/octet-stream on each range
  // When set, the last range is answered 201 with no body and this URL of the created item in
  // a Location header (mail-attachment sessions), instead of the item itself.
  std::function<std::string(const nlohmann::json& created)> location;
};

class FakeCloud {
 public:
  // Token lifetimes and expiry follow `clock`; pass a FakeClock to age tokens in a test.
  explicit FakeCloud(const base::Clock& clock = base::system_clock());
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  // Settings whose service URLs point at this cloud (scopes and client IDs stay the defaults).
  base::Settings settings() const;

  FakeHost& identity() { return *m_identity; }
  FakeHost& graph() { return *m_graph; }
  FakeHost& download() { return *m_download; }
  FakeHost& upload() { return *m_upload; }
  FakeHost& powerbi() { return *m_powerbi; }      // the Power BI REST API
  FakeHost& powerapps() { return *m_powerapps; }  // Power Apps and Power Automate administration
  FakeHost& ews() { return *m_ews; }  // Exchange Web Services (tenant.state<EwsStore>())

  RequestLog& log() { return m_log; }
  FaultBook& faults() { return m_faults; }

  // Held by every route while it runs; hold it to read or change the tenants while requests
  // may be in flight.
  std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(m_mutex); }

  Tenant& source() { return *m_tenants.at(k_source_tenant); }
  Tenant& destination() { return *m_tenants.at(k_destination_tenant); }
  Tenant* find_tenant(const std::string& id);

  // Applications that may sign in with a client secret.
  void register_app(const std::string& tenant_id, const std::string& client_id,
                    const std::string& secret);
  bool app_secret_matches(const std::string& tenant_id, const std::string& client_id,
                          const std::string& secret) const;
  // The lifetime ("expires_in") of the tokens issued from now on.
  void set_token_lifetime(std::uint64_t seconds);
  std::uint64_t token_lifetime() const;
  std::string issue_token(const std::string& tenant_id, const std::string& resource,
                          TokenKind kind = TokenKind::application);
  std::optional<IssuedToken> check_token(const std::string& token) const;
  std::string issue_refresh_token(const std::string& tenant_id, const std::string& client_id);
  std::optional<std::string> refresh_token_tenant(const std::string& token,
                                                  const std::string& client_id) const;

  // Device-code sign-ins: the codes issued, newest last, and what the next poll of one finds.
  std::vector<std::string> device_codes() const;
  void set_device_code_state(const std::string& device_code, DeviceCodeState state,
                             const std::string& tenant_id = k_source_tenant);
  std::string create_device_code(const std::string& client_id);
  // The state and tenant of a code issued to `client_id`; nothing for an unknown code.
  std::optional<std::pair<DeviceCodeState, std::string>> device_code_state(
      const std::string& device_code, const std::string& client_id) const;
  void consume_device_code(const std::string& device_code);

  // A pre-authenticated URL on the download host that serves `blob` (with byte ranges).
  std::string download_url(Blob blob);
  // The URLs issued from now on expire after answering `requests` GETs (then 401, as an expired
  // link); nothing: they stay valid.
  void set_download_link_uses(std::optional<std::size_t> requests);
  // A pre-authenticated upload URL; `declared_size` fixes the total when the session names it.
  std::string create_upload_session(Tenant& tenant, std::optional<std::uint64_t> declared_size,
                                    UploadFinisher finish, UploadRules rules = {});

  // One page of `items` as Graph gives it: "value" and, when more follow, an absolute
  // "@odata.nextLink" on the same host with $skiptoken ($top, default `default_top`, sets the
  // page size).
  nlohmann::json page_of(const Call& call, const std::vector<nlohmann::json>& items,
                         std::size_t default_top = 100) const;
  // The same over `count` elements that are rendered only when their page is asked for.
  nlohmann::json page_of(const Call& call, std::size_t count,
                         const std::function<nlohmann::json(std::size_t)>& element,
                         std::size_t default_top = 100) const;
  // The URL of the request on the Graph host, its query without the parameters `drop`, plus
  // name=value: the next link of a page or the delta link of a pass.
  std::string link_to(const Call& call, const std::vector<std::string>& drop,
                      const std::string& name, const std::string& value) const;

  const base::Clock& clock() const { return m_clock; }

 private:
  struct App {
    std::string tenant_id;
    std::string client_id;
    std::string secret;
  };
  struct DeviceCode {
    std::string client_id;
    DeviceCodeState state = DeviceCodeState::pending;
    std::string tenant_id;
  };
  struct RefreshToken {
    std::string tenant_id;
    std::string client_id;
  };
  struct DownloadLink {
    Blob blob;
    std::string signature;
    std::optional<std::size_t> uses_left;
  };
  struct UploadSession;
  friend void add_download_routes(FakeCloud& cloud);
  friend void add_upload_routes(FakeCloud& cloud);

  const base::Clock& m_clock;
  mutable std::recursive_mutex m_mutex;
  RequestLog m_log;
  FaultBook m_faults;
  std::map<std::string, std::unique_ptr<Tenant>> m_tenants;
  std::vector<App> m_apps;
  std::uint64_t m_token_lifetime = 3599;
  std::uint64_t m_serial = 0;
  std::map<std::string, IssuedToken> m_tokens;
  std::map<std::string, RefreshToken> m_refresh_tokens;
  std::map<std::string, DeviceCode> m_device_codes;
  std::vector<std::string> m_device_code_order;
  std::map<std::string, DownloadLink> m_downloads;
  std::optional<std::size_t> m_download_link_uses;
  std::map<std::string, std::shared_ptr<UploadSession>> m_uploads;

  std::unique_ptr<FakeHost> m_identity;
  std::unique_ptr<FakeHost> m_graph;
  std::unique_ptr<FakeHost> m_download;
  std::unique_ptr<FakeHost> m_upload;
  std::unique_ptr<FakeHost> m_powerbi;
  std::unique_ptr<FakeHost> m_powerapps;
  std::unique_ptr<FakeHost> m_ews;
};

}  // namespace halvora::fake
