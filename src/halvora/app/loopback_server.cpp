#include "halvora/app/loopback_server.hpp"

#include <malloc.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <future>
#include <iostream>
#include <limits>
#include <memory>

#include "halvora/app/streamed_member.hpp"
#include "halvora/base/ascii.hpp"
#include "halvora/base/json_args.hpp"

namespace halvora::app {

const char* const k_content_security_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "font-src 'self'; connect-src 'self'; worker-src 'self' blob:; manifest-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

namespace {

// An idle event stream sends a comment this often, so that a page that went away is noticed.
constexpr std::chrono::seconds k_heartbeat{15};
constexpr std::size_t k_max_port_tries = 100;
constexpr std::size_t k_max_path = 1024;
// The arguments of a save beside its `contents`: a title, a path and filters.
constexpr std::size_t k_max_save_arguments = 1u << 20;
// After a body this large, the memory it took is handed back to the system.
constexpr std::size_t k_trim_after = 1u << 20;
constexpr std::string_view k_streamed_operation = "dialog:save";
constexpr std::string_view k_streamed_member = "contents";

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of one cookie in a Cookie header.
std::string_view cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto end = header.find(';');
    const std::string_view pair = trimmed(header.substr(0, end));
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return pair.substr(name.size() + 1);
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return {};
}

bool same_secret(std::string_view given, const std::string& expected) {
  return given.size() == expected.size() &&
         CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

void reply_json(httplib::Response& response, int status, const registry::CommandAnswer& body) {
  response.status = status;
  response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                       "application/json");
}

// `keep_alive` owns the bytes when they are not in the executable's constant data.
void send_bytes(httplib::Response& response, std::string_view mime_type, const void* bytes,
                std::size_t size, std::shared_ptr<const std::string> keep_alive) {
  response.set_content_provider(
      size, std::string(mime_type),
      [bytes = static_cast<const char*>(bytes), keep_alive](std::size_t offset, std::size_t length,
                                                            httplib::DataSink& sink) {
        return sink.write(bytes + offset, length);
      });
}

// What needs the secret: the commands and the events. The page's files do not.
bool needs_secret(std::string_view path) {
  return path == "/ipc" || path.starts_with("/ipc/") || path == "/events";
}

// The one route that reads a body: any other would have the library read it into memory.
bool takes_body(const httplib::Request& request) {
  return request.method == "POST" && request.path.size() > 5 && request.path.starts_with("/ipc/");
}

Error refused(int status, std::string text) {
  return Error(ErrorKind::other, std::move(text), status);
}

// The framing that the connection checked before the request reached a route.
std::expected<BodyFraming, int> framing_of(const httplib::Request& request) {
  auto values = [&](const char* name) {
    std::vector<std::string_view> found;
    const auto [first, last] = request.headers.equal_range(name);
    for (auto it = first; it != last; ++it) found.emplace_back(it->second);
    return found;
  };
  return body_framing(values("Content-Length"), values("Transfer-Encoding"));
}

}  // namespace

bool accepts_brotli(std::string_view accept_encoding) {
  while (!accept_encoding.empty()) {
    const auto end = accept_encoding.find(',');
    std::string_view item = trimmed(accept_encoding.substr(0, end));
    const auto parameters = item.find(';');
    if (trimmed(item.substr(0, parameters)) == "br") {
      if (parameters == std::string_view::npos) return true;
      std::string_view quality = trimmed(item.substr(parameters + 1));
      if (!quality.starts_with("q=")) return true;
      quality.remove_prefix(2);
      return quality.find_first_not_of("0.") != std::string_view::npos;
    }
    if (end == std::string_view::npos) break;
    accept_encoding.remove_prefix(end + 1);
  }
  return false;
}

LoopbackServer::LoopbackServer(Parts parts, base::Secret secret, ServerLimits limits,
                               const base::Clock& clock)
    : m_parts(parts),
      m_secret(std::move(secret)),
      m_body_limits(limits.bodies),
      m_bodies(limits.bodies.held_at_once),
      m_server(limits.connections, clock, [this](const RequestHead& head) {
        const std::string header(k_secret_header);
        return carries_secret(head.count(header), head.value(header), head.value("Cookie"))
                   ? Lane::reserved
                   : Lane::ordinary;
      }) {
  // Without the library's SO_REUSEPORT: a second server (another Halvora) could otherwise bind
  // the same port and take a share of the page's requests, instead of moving to the next port.
  m_server.set_socket_options([this](socket_t socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    m_listen_socket = socket;
  });
  // Bodies are bounded by the route that reads them (see the header): a save may be larger.
  m_server.set_payload_max_length(std::numeric_limits<std::size_t>::max());
  m_server.set_default_headers({
      {"Content-Security-Policy", k_content_security_policy},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-cache"},
  });
  install_routes();
}

LoopbackServer::~LoopbackServer() { stop(); }

Result<std::uint16_t> LoopbackServer::bind(std::uint16_t preferred) {
  auto port = bind_port(preferred);
  // The library listens with a queue of 5, in which a burst of requests waits for seconds; the
  // queue is made as long as the system allows (listen again on a listening socket sets it).
  if (port) ::listen(m_listen_socket, SOMAXCONN);
  return port;
}

Result<std::uint16_t> LoopbackServer::bind_port(std::uint16_t preferred) {
  if (preferred == 0) {
    const int port = m_server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return fail("cannot listen on 127.0.0.1");
    m_port = static_cast<std::uint16_t>(port);
    return m_port;
  }
  for (std::size_t i = 0; i < k_max_port_tries && preferred + i <= 65535; ++i) {
    const auto port = static_cast<std::uint16_t>(preferred + i);
    if (m_server.bind_to_port("127.0.0.1", port)) {
      if (port != preferred) {
        std::cout << "Port " << preferred << " is taken; listening on " << port
                  << " instead. The page's stored settings belong to its port, so they are not "
                     "found on this one."
                  << std::endl;
      }
      m_port = port;
      return m_port;
    }
  }
  return fail("no free port on 127.0.0.1 from " + std::to_string(preferred));
}

void LoopbackServer::start() {
  m_listener = std::thread([this] { m_server.serve(); });
}

void LoopbackServer::stop() {
  m_parts.events.close();
  m_server.stop_serving();
  if (m_listener.joinable()) m_listener.join();
}

std::string LoopbackServer::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::string LoopbackServer::browser_address() const {
  return origin() + "/#secret=" + m_secret.reveal();
}

std::optional<int> LoopbackServer::refusal(const httplib::Request& request) const {
  // The routes are regular expressions, which recurse once per character they match.
  if (request.path.size() > k_max_path) return 414;
  const std::string header(k_secret_header);
  if (request.get_header_value_count("Host") != 1 || request.get_header_value_count("Origin") > 1 ||
      request.get_header_value_count(header) > 1) {
    return 400;
  }
  const std::string port = std::to_string(m_port);
  const std::string host = request.get_header_value("Host");
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) return 403;
  if (request.has_header("Origin")) {
    const std::string origin = request.get_header_value("Origin");
    if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) return 403;
  }
  // No address under /launch/ opens a page: the secret never travels in a path.
  if (request.path.starts_with("/launch/")) return 403;
  if (request.method != "GET" && request.method != "HEAD" && !takes_body(request)) return 405;
  if (!needs_secret(request.path)) return std::nullopt;
  if (!carries_secret(request.get_header_value_count(header), request.get_header_value(header),
                      request.get_header_value("Cookie"))) {
    return 403;
  }
  return std::nullopt;
}

bool LoopbackServer::carries_secret(std::size_t header_count, std::string_view header,
                                    std::string_view cookie_header) const {
  return same_secret(header_count == 1 ? header : cookie_value(cookie_header, k_cookie_name),
                     m_secret.reveal());
}

void LoopbackServer::install_routes() {
  m_server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        const auto status = refusal(request);
        if (!status) return httplib::Server::HandlerResponse::Unhandled;
        response.status = *status;
        if (*status == 403) response.set_content("Forbidden", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      });
  m_server.Get("/events", [this](const auto& request, auto& response) {
    open_event_stream(request, response);
  });
  m_server.Get("/ipc", [this](const auto&, auto& response) {
    nlohmann::json names = nlohmann::json::array();
    for (const auto& command : m_parts.dispatcher.table()) names.push_back(command.name);
    reply_json(response, 200, {{"commands", names}});
  });
  // Any character, a line end included, as takes_body admits.
  m_server.Post(
      R"(/ipc/([\s\S]+))",
      [this](const httplib::Request& request, httplib::Response& response,
             const httplib::ContentReader& reader) { answer_call(request, response, reader); });
  m_server.Get(R"(/.*)",
               [this](const auto& request, auto& response) { serve_asset(request, response); });
}

void LoopbackServer::answer_call(const httplib::Request& request, httplib::Response& response,
                                 const httplib::ContentReader& reader) {
  const std::string name = request.matches[1];
  auto body = read_call_body(name, request, reader);
  if (!body) {
    const Error& error = body.error();
    if (error.status == 503) response.set_header("Retry-After", "1");
    // The rest of a body that was not read ends the connection after this answer.
    return reply_json(response, error.status, "the call's arguments are " + error.text);
  }

  Result<registry::CommandAnswer> answer;
  if (ShellOperations::is_shell_operation(name)) {
    const std::string header(k_window_header);
    const std::string window =
        request.has_header(header) ? request.get_header_value(header) : std::string("main");
    auto shell_answer =
        m_parts.shell.call(name, window, body->args, body->contents ? &*body->contents : nullptr);
    answer = shell_answer ? Result<registry::CommandAnswer>(registry::CommandAnswer(*shell_answer))
                          : fail(std::move(shell_answer.error().text));
  } else {
    auto promise = std::make_shared<std::promise<Result<registry::CommandAnswer>>>();
    auto future = promise->get_future();
    const bool handled = m_parts.dispatcher.dispatch(
        name, std::move(body->args), [promise](Result<registry::CommandAnswer> result) {
          promise->set_value(std::move(result));
        });
    answer = handled ? future.get() : fail(command_not_found(name));
  }
  // A large body leaves freed pages in the allocator's arenas of the threads that parsed it.
  if (body->size >= k_trim_after) ::malloc_trim(0);
  if (answer) return reply_json(response, 200, *answer);
  reply_json(response, 400, answer.error().text);
}

Result<LoopbackServer::CallBody> LoopbackServer::read_call_body(
    std::string_view name, const httplib::Request& request, const httplib::ContentReader& reader) {
  const auto framing = framing_of(request);
  if (!framing) return fail(refused(framing.error(), "not framed"));
  if (framing->kind == BodyFraming::Kind::none) return CallBody{nlohmann::json::object(), {}, 0};
  const std::string encoding = request.get_header_value("Content-Encoding");
  if (!encoding.empty() && !base::equals_ignoring_case(encoding, "identity")) {
    return fail(refused(415, "encoded as " + encoding));
  }
  const bool streamed = name == k_streamed_operation;
  const std::size_t most = streamed ? k_max_save_arguments : m_body_limits.max_body;
  const bool known = framing->kind == BodyFraming::Kind::length;
  if (!streamed && known && framing->length > most) {
    return fail(refused(413, "larger than " + std::to_string(most) + " bytes"));
  }
  // A body of unknown length may take as much as the largest.
  const std::size_t share_size =
      known ? static_cast<std::size_t>(std::min<std::uint64_t>(framing->length, most)) : most;
  auto share = m_bodies.take(share_size, m_body_limits.patience);
  if (!share) return fail(refused(503, "waiting for other calls' arguments to be read"));

  if (streamed) {
    auto spool = SpoolFile::create();
    if (!spool) return fail(refused(500, "not storable: " + spool.error().text));
    Status stored;
    StreamedMemberReader member(k_streamed_member, most, [&](std::string_view text) {
      stored = spool->append(text);
      return stored.has_value();
    });
    const bool read = reader([&](const char* data, std::size_t size) {
      return member.feed({data, size});
    });
    if (!stored) return fail(refused(500, "not storable: " + stored.error().text));
    if (member.error()) return fail(*member.error());
    if (!read) return fail(refused(400, "incomplete"));
    auto args = member.finish();
    if (!args) return fail(args.error());
    CallBody body{std::move(*args), {}, 0};
    if (member.streamed()) body.contents.emplace(std::move(*spool));
    return body;
  }

  std::string text;
  if (known) text.reserve(share_size);
  bool too_large = false;
  const bool read = reader([&](const char* data, std::size_t size) {
    too_large = text.size() + size > share_size;
    if (!too_large) text.append(data, size);
    return !too_large;
  });
  if (too_large) return fail(refused(413, "larger than " + std::to_string(most) + " bytes"));
  if (!read) return fail(refused(400, "incomplete"));
  if (text.empty()) return CallBody{nlohmann::json::object(), {}, 0};
  auto args = base::parse_request_json(text);
  if (!args) return fail(refused(400, args.error().text));
  return CallBody{std::move(*args), {}, text.size()};
}

void LoopbackServer::open_event_stream(const httplib::Request& request,
                                       httplib::Response& response) {
  const std::uint64_t newest = m_parts.events.last_id();
  std::uint64_t after = newest;
  const std::string resume = request.get_header_value("Last-Event-ID");
  std::uint64_t seen = 0;
  const auto [end, error] = std::from_chars(resume.data(), resume.data() + resume.size(), seen);
  // A number from before a restart of the application is larger than any number now: start anew.
  if (!resume.empty() && error == std::errc{} && end == resume.data() + resume.size() &&
      seen <= newest) {
    after = seen;
  }
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, after, first = true](std::size_t, httplib::DataSink& sink) mutable {
        if (first) {
          // A lost stream is opened again after a second, resuming from the last event seen.
          first = false;
          const std::string_view retry = "retry: 1000\n\n";
          return sink.write(retry.data(), retry.size());
        }
        std::string frames;
        const auto events = m_parts.events.wait_after(after, k_heartbeat);
        if (m_parts.events.closed()) {
          sink.done();
          return true;
        }
        for (const auto& event : events) {
          frames += sse_frame(event);
          after = event.id;
        }
        if (frames.empty()) frames = ": keep-alive\n\n";
        return sink.write(frames.data(), frames.size());
      });
}

void LoopbackServer::serve_asset(const httplib::Request& request,
                                 httplib::Response& response) const {
  auto entry = resolve_asset(m_parts.assets, request.target);
  if (!entry) {
    response.status = 404;
    response.set_content(entry.error().text, "text/plain");
    return;
  }
  const AssetEntry& asset = **entry;
  response.set_header("Vary", "Accept-Encoding");
  // Bodies go out through a provider of known length, which the HTTP library sends as they are:
  // it would otherwise compress a body it holds by itself, whatever the client accepts.
  if (accepts_brotli(request.get_header_value("Accept-Encoding"))) {
    response.set_header("Content-Encoding", "br");
    send_bytes(response, asset.mime_type, asset.brotli.data(), asset.brotli.size(), nullptr);
    return;
  }
  auto decoded = decode_brotli(asset.brotli);
  if (!decoded) {
    response.status = 500;
    response.set_content("asset damaged: " + std::string(asset.key), "text/plain");
    return;
  }
  auto owned = std::make_shared<const std::string>(std::move(*decoded));
  send_bytes(response, asset.mime_type, owned->data(), owned->size(), owned);
}

}  // namespace halvora::app
