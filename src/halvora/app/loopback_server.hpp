#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "halvora/app/asset_table.hpp"
#include "halvora/app/body_budget.hpp"
#include "halvora/app/bounded_server.hpp"
#include "halvora/app/dispatcher.hpp"
#include "halvora/app/event_hub.hpp"
#include "halvora/app/shell_operations.hpp"
#include "halvora/app/spool_file.hpp"
#include "halvora/base/clock.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/secret.hpp"

namespace halvora::app {

struct ServerLimits {
  ConnectionLimits connections;
  BodyLimits bodies;
};

// The loopback web server between the pages and the core, on 127.0.0.1 only:
//   GET  /events        one Server-Sent Events stream of every event ("Last-Event-ID" resumes)
//   POST /ipc/<name>    a page command, or a shell operation ("window:show"); answer 200 with
//                       the result's JSON, or 400 with the rejection text as a JSON string
//   GET  /ipc           the names of the page commands
//   GET  anything else  the embedded page (brotli as stored when the client accepts it)
//
// Request heads are bounded (see BoundedServer). Every request must carry a Host of
// 127.0.0.1:<port> or localhost:<port> (exactly one), no foreign Origin (at most one) and at most
// one secret header; anything else gets 403 (400 for a repeated header) and runs nothing. /ipc,
// /ipc/* and /events also need the per-launch secret: in the header "X-Halvora-Secret" (a browser
// tab, scripts, tests) or in the HttpOnly, SameSite=Strict cookie "halvora_key" (the desktop
// window, whose view shows only this origin). A browser never gets the cookie: cookies belong to a
// host, not a port, so it would reach every other server on 127.0.0.1. The page's own files hold no
// secret and are served without it, since a document, its scripts and pictures load without custom
// headers. A page names its window in the header "X-Halvora-Window" (a browser without it counts as
// "main").
//
// Connections (see BoundedServer): a request carrying the secret is served at once on the reserved
// lane, however many connections other local processes hold or trickle heads into; every other
// request (the page's files in a browser tab, strangers) shares the ordinary workers. A task
// command holds its request open until its body ends (a migration takes hours), the event stream
// holds one connection for as long as the page lives, and dialogs hold theirs until the user
// answers: none of them is timed out or closed for another connection.
//
// Bodies: only POST /ipc/<name> reads one (methods other than GET and HEAD get 405 elsewhere,
// before a byte of their body is read). A body is held in memory up to BodyLimits::max_body (413
// beyond), within BodyLimits::held_at_once across connections (503 with Retry-After once it has
// waited BodyLimits::patience); the `contents` of "dialog:save", the page's downloads, goes to an
// unnamed temporary file as it arrives, whatever its size. A body with a Content-Encoding gets
// 415. A request whose body is not read whole ends its connection.
class LoopbackServer {
 public:
  struct Parts {
    const AssetTable& assets;
    Dispatcher& dispatcher;
    ShellOperations& shell;
    EventHub& events;
  };

  static constexpr std::string_view k_cookie_name = "halvora_key";
  static constexpr std::string_view k_secret_header = "X-Halvora-Secret";
  static constexpr std::string_view k_window_header = "X-Halvora-Window";

  LoopbackServer(Parts parts, base::Secret secret, ServerLimits limits = {},
                 const base::Clock& clock = base::system_clock());
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1 on `preferred`, or on the next free port above it (with a warning on the
  // console); 0 takes any free port. Requests wait in the backlog until `start`.
  Result<std::uint16_t> bind(std::uint16_t preferred);
  void start();
  // Ends the event streams, stops accepting and waits for the requests being served to end.
  void stop();

  std::uint16_t port() const { return m_port; }
  std::string origin() const;  // "http://127.0.0.1:<port>"
  const base::Secret& secret() const { return m_secret; }

  // The address to open in a browser: "http://127.0.0.1:<port>/#secret=<hex>". The fragment never
  // leaves the browser; the page takes the secret from it into its session storage.
  std::string browser_address() const;

 private:
  // A call's arguments, with the text of a save kept in a file beside them.
  struct CallBody {
    nlohmann::json args;
    std::optional<SpoolFile> contents;
    std::size_t size = 0;  // of what was held in memory while it was read
  };

  Result<std::uint16_t> bind_port(std::uint16_t preferred);
  void install_routes();
  // The status that refuses the request before any route sees it, or nothing when it may pass.
  std::optional<int> refusal(const httplib::Request& request) const;
  // Whether a request carries the secret: in its one secret header, or else in its cookie.
  bool carries_secret(std::size_t header_count, std::string_view header,
                      std::string_view cookie_header) const;
  void answer_call(const httplib::Request& request, httplib::Response& response,
                   const httplib::ContentReader& reader);
  Result<CallBody> read_call_body(std::string_view name, const httplib::Request& request,
                                  const httplib::ContentReader& reader);
  void open_event_stream(const httplib::Request& request, httplib::Response& response);
  void serve_asset(const httplib::Request& request, httplib::Response& response) const;

  Parts m_parts;
  base::Secret m_secret;
  BodyLimits m_body_limits;
  BodyBudget m_bodies;
  BoundedServer m_server;
  std::thread m_listener;
  std::uint16_t m_port = 0;
  socket_t m_listen_socket = INVALID_SOCKET;
};

// Whether an Accept-Encoding header admits brotli.
bool accepts_brotli(std::string_view accept_encoding);

// The content security policy of every page: scripts, styles and connections from the page's own
// origin only, pictures also from data: and blob: addresses.
extern const char* const k_content_security_policy;

}  // namespace halvora::app
