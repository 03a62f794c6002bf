#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "halvora/app/asset_table.hpp"
#include "halvora/app/bounded_server.hpp"
#include "halvora/app/dispatcher.hpp"
#include "halvora/app/event_hub.hpp"
#include "halvora/app/shell_operations.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/secret.hpp"
#include "halvora/base/task_pool.hpp"

namespace halvora::app {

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
// Threads: a task command holds its request open until its body ends (a migration takes hours),
// the event stream holds one connection for as long as the page lives, and dialogs hold theirs
// until the user answers. A small fixed pool of connection threads could be used up by these, so
// every connection runs on a task pool that grows on demand, reuses idle threads and ends those
// idle for long: held requests, the event stream and polling never wait for one another. At most
// 128 connections are served at once; further ones wait in the listen queue.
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

  LoopbackServer(Parts parts, base::Secret secret);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1 on `preferred`, or on the next free port above it (with a warning on the
  // console); 0 takes any free port. Requests wait in the backlog until `start`.
  Result<std::uint16_t> bind(std::uint16_t preferred);
  void start();
  // Ends the event streams, stops accepting and waits for the connections to end.
  void stop();

  std::uint16_t port() const { return m_port; }
  std::string origin() const;  // "http://127.0.0.1:<port>"
  const base::Secret& secret() const { return m_secret; }

  // The address to open in a browser: "http://127.0.0.1:<port>/#secret=<hex>". The fragment never
  // leaves the browser; the page takes the secret from it into its session storage.
  std::string browser_address() const;

 private:
  Result<std::uint16_t> bind_port(std::uint16_t preferred);
  void install_routes();
  // The status that refuses the request before any route sees it, or nothing when it may pass.
  std::optional<int> refusal(const httplib::Request& request) const;
  void answer_call(const httplib::Request& request, httplib::Response& response);
  void open_event_stream(const httplib::Request& request, httplib::Response& response);
  void serve_asset(const httplib::Request& request, httplib::Response& response) const;

  Parts m_parts;
  base::Secret m_secret;
  base::TaskPool m_connections;
  BoundedServer m_server;
  std::thread m_listener;
  std::atomic<bool> m_listener_ended{false};
  std::atomic<bool> m_stopping{false};
  std::uint16_t m_port = 0;
  socket_t m_listen_socket = INVALID_SOCKET;
};

// Whether an Accept-Encoding header admits brotli.
bool accepts_brotli(std::string_view accept_encoding);

// The content security policy of every page: scripts, styles and connections from the page's own
// origin only, pictures also from data: and blob: addresses.
extern const char* const k_content_security_policy;

}  // namespace halvora::app
