/*
 * Runs one HTTP server on a loopback port and answers requests from a table of handlers. httplib
 * hands the requests of the five registered methods to dispatch, which records them, applies a
 * planned fault, checks the bearer token where the host asks for one, and wraps request, response
 * and regex match in a Call for the handler. The cloud's lock is held from the token check until
 * the handler returns, so handlers may touch tenant state without locking it themselves.
 * Recording, fault delays and the cutting of a body happen outside that lock.
 */
#include "fake_host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <memory>

#include "fake_cloud.hpp"
#include "halvora/base/task_pool.hpp"

namespace halvora::fake {

namespace {

// The -1 for a character that is no hex digit lets percent_decode test both digits before it
// combines them.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Ports arrive in network byte order, hence ntohs. Any family other than IPv4 and IPv6 gives -1,
// which matches no real port.
int port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return -1;
}

// A provider that passes on at most `limit` bytes of `inner` and then ends the connection.
httplib::ContentProvider cut_provider(httplib::ContentProvider inner, std::size_t limit) {
  // The server may call the provider several times for one response, so the count lives on the
  // heap and is shared by the provider and its write callback.
  auto sent = std::make_shared<std::size_t>(0);
  return [inner = std::move(inner), limit, sent](std::size_t offset, std::size_t length,
                                                 httplib::DataSink& sink) {
    if (*sent >= limit) return false;
    httplib::DataSink proxy;
    proxy.is_writable = sink.is_writable;
    proxy.write = [&sink, limit, sent](const char* data, std::size_t size) {
      // With a limit of 10 and 8 bytes sent, a chunk of 5 is trimmed to min(5, 10 - 8) = 2. The
      // inner min keeps the unsigned subtraction from wrapping.
      const auto allowed = std::min(size, limit - std::min(limit, *sent));
      *sent += allowed;
      // Once the limit is used up, further writes are swallowed and reported as successful, so the
      // inner provider sees no error of its own. The result of the outer call is what ends the
      // connection.
      return allowed == 0 || sink.write(data, allowed);
    };
    proxy.done = [] {};
    const bool ok = inner(offset, length, proxy);
    return ok && *sent < limit;
  };
}

// Each connection served on a thread of its own, started when the connection comes and kept for
// the next one. A fixed pool starts all of its threads with every host, which costs each test
// seconds under ThreadSanitizer (seven hosts of 64 threads) when most use a few connections.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> serve) override { m_threads.spawn(std::move(serve)); }
  void shutdown() override { m_threads.wait_idle(); }

 private:
  base::TaskPool m_threads;
};

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text and be hex; otherwise the percent sign is copied as it
    // stands. "%41" becomes "A", while "%4" and "%zz" stay unchanged. A plus sign is not turned
    // into a space.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// httplib gives handlers no access to the socket, so this looks through the process's open
// descriptors for the one whose two ports match the request. A client socket in the same process
// has the two ports the other way round and is therefore not hit.
void drop_connection(const httplib::Request& request) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (...) {
      continue;
    }
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t local_size = sizeof local;
    socklen_t peer_size = sizeof peer;
    // Files, pipes and listening sockets are also in the list; they fail one of these two calls
    // and are skipped.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
    if (port_of(local) == request.local_port && port_of(peer) == request.remote_port) {
      // The descriptor is shut down but not closed, because the server still owns it and will
      // close it. Closing it here could free the number for another thread to reuse before that.
      shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

// Routes match the raw path and decoding comes afterwards, so an id holding "%2F" stays one
// segment while matching and has its slash here.
std::string Call::param(std::size_t n) const { return percent_decode(m_match[n].str()); }

std::string Call::query(const std::string& name) const {
  return m_request.has_param(name) ? m_request.get_param_value(name) : std::string();
}

// The false argument turns off exceptions: malformed text gives a discarded value, for which
// is_object() is false, so callers can test the shape without a try block.
nlohmann::json Call::json_body() const {
  return nlohmann::json::parse(m_request.body, nullptr, false);
}

void Call::reply_json(int status, const nlohmann::json& body) {
  m_response.status = status;
  m_response.set_content(body.dump(), "application/json");
}

void Call::reply_error(int status, const std::string& code, const std::string& message) {
  reply_json(status, {{"error", {{"code", code}, {"message", message}}}});
}

FakeHost::FakeHost(FakeCloud& cloud, std::string name, Access access, std::string resource)
    : m_cloud(cloud), m_name(std::move(name)), m_access(access), m_resource(std::move(resource)) {
  // Idle keep-alive connections each hold a server thread.
  m_server.new_task_queue = [] { return new ConnectionThreads; };
  m_server.set_keep_alive_timeout(2);
  // The service keeps a connection open for many requests (the server library closes it after
  // five by default, which makes every client reconnect all the time).
  m_server.set_keep_alive_max_count(1000);
  m_server.set_tcp_nodelay(true);
  // All paths go to dispatch, which does its own matching, so routes can still be added after the
  // server has started.
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  };
  m_server.Get(".*", handler);
  m_server.Post(".*", handler);
  m_server.Put(".*", handler);
  m_server.Patch(".*", handler);
  m_server.Delete(".*", handler);
  // Binding comes before the thread starts, so the port is known when the base URL is built. The
  // constructor then waits until the server runs, and a client may connect as soon as it returns.
  const int port = m_server.bind_to_any_port("127.0.0.1");
  m_base_url = "http://127.0.0.1:" + std::to_string(port);
  m_thread = std::thread([this] { m_server.listen_after_bind(); });
  while (!m_server.is_running()) std::this_thread::yield();
}

FakeHost::~FakeHost() { stop(); }

// The joinable test makes a second call do nothing, so a test may stop the host early and the
// destructor can still call this.
void FakeHost::stop() {
  if (m_thread.joinable()) {
    m_server.stop();
    m_thread.join();
  }
}

void FakeHost::route(std::string method, const std::string& pattern, Handler handler) {
  // Tests add routes while the server answers: the cloud's lock guards the table as dispatch reads it.
  auto lock = m_cloud.lock();
  m_routes.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

// Checks run from the header to the token, its audience and its lifetime, and the first failure
// writes the 401. dispatch calls this with the cloud's lock held.
std::optional<std::pair<Tenant*, TokenKind>> FakeHost::authorise(const httplib::Request& request,
                                                                 httplib::Response& response) {
  const auto header = request.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  Call call(request, response, {}, nullptr);
  if (header.rfind(prefix, 0) != 0 || header.size() == prefix.size()) {
    call.reply_error(401, "InvalidAuthenticationToken", "Access token is empty.");
    return std::nullopt;
  }
  const auto token = m_cloud.check_token(header.substr(prefix.size()));
  if (!token) {
    call.reply_error(401, "InvalidAuthenticationToken", "IDX14100: JWT is not well formed.");
    return std::nullopt;
  }
  if (token->resource != m_resource) {
    call.reply_error(401, "InvalidAuthenticationToken",
                     "Access token validation failure. Invalid audience.");
    return std::nullopt;
  }
  // The expiry second itself counts as expired: a token with expires_at 100 is refused when the
  // clock reads 100.
  if (token->expires_at <= m_cloud.clock().unix_seconds()) {
    call.reply_error(401, "InvalidAuthenticationToken",
                     "Lifetime validation failed, the token is expired.");
    return std::nullopt;
  }
  return std::pair(m_cloud.find_tenant(token->tenant_id), token->kind);
}

void FakeHost::dispatch(const httplib::Request& request, httplib::Response& response) {
  // "/a?b=1" splits into "/a" and "b=1". Without a question mark, substr(0, npos) keeps the whole
  // target as the path.
  const auto question = request.target.find('?');
  const std::string path = request.target.substr(0, question);
  RecordedRequest record;
  record.host = m_name;
  record.method = request.method;
  record.path = path;
  record.query = question == std::string::npos ? "" : request.target.substr(question + 1);
  for (const auto& [key, value] : request.headers) record.headers.emplace_back(key, value);
  record.body_size = request.body.size();
  record.body_start = request.body.substr(0, 4096);
  m_cloud.log().add(std::move(record));

  std::optional<std::size_t> cut_after;
  // The drop and status faults return before a handler runs, so they leave the cloud's state
  // untouched. Latency and a cut body go on to the normal answer, so the handler's changes stand
  // even if the client receives a broken body.
  if (auto fault = m_cloud.faults().take(m_name, request.method, path)) {
    switch (fault->kind) {
      case Fault::Kind::latency:
        std::this_thread::sleep_for(fault->pause);
        break;
      case Fault::Kind::drop_connection:
        drop_connection(request);
        return;
      case Fault::Kind::status:
        response.status = fault->code;
        if (fault->retry_after_value) response.set_header("Retry-After", *fault->retry_after_value);
        response.set_content(fault->body_text, fault->content_type.c_str());
        return;
      case Fault::Kind::cut_body:
        cut_after = fault->cut_after;
        break;
    }
  }

  {
    auto lock = m_cloud.lock();
    Tenant* tenant = nullptr;
    auto token_kind = TokenKind::application;
    if (m_access == Access::bearer_token) {
      const auto authorised = authorise(request, response);
      if (!authorised || authorised->first == nullptr) return;
      std::tie(tenant, token_kind) = *authorised;
    }
    bool routed = false;
    for (const auto& route : m_routes) {
      std::smatch match;
      // regex_match needs the whole path to fit, so a pattern for "/groups/x" does not take
      // "/groups/x/members".
      if (route.method != request.method || !std::regex_match(path, match, route.pattern)) {
        continue;
      }
      Call call(request, response, match, tenant, token_kind);
      route.handler(call);
      routed = true;
      break;
    }
    if (!routed) {
      Call(request, response, {}, tenant, token_kind)
          .reply_error(404, "NotFound", "No route for " + request.method + " " + path);
    }
  }

  if (cut_after) {
    // A plain body becomes a provider that announces the full size: for 100 bytes cut after 40,
    // the client is promised 100 and receives 40. The old Content-Type is erased first because
    // set_content_provider adds that header again.
    if (!response.content_provider_) {
      auto body = std::make_shared<std::string>(std::move(response.body));
      response.body.clear();
      const auto type = response.get_header_value("Content-Type");
      response.headers.erase("Content-Type");
      response.set_content_provider(
          body->size(), type.empty() ? "application/octet-stream" : type,
          [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body->data() + offset, length);
          });
    }
    response.content_provider_ = cut_provider(std::move(response.content_provider_), *cut_after);
  }
}

}  // namespace halvora::fake
