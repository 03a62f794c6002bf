#include "halvora/app/bounded_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "halvora/net/status_text.hpp"

namespace halvora::app {

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr std::size_t k_read_size = 16u << 10;
// A head arrives in a few reads; what a client sends beyond it before its answer stays buffered
// up to about this much (the start of a body, the next request).
constexpr std::size_t k_max_buffered = k_max_head_bytes + k_read_size;
// New connections taken per turn of the watcher, so that a burst of them does not hold up the
// heads already arriving.
constexpr int k_accepts_per_turn = 256;
// How long accepting pauses when no descriptor is left and no connection can be closed for one.
constexpr auto k_descriptor_pause = 100ms;
// After a refusal, what the client still sends is read and dropped for up to this long (and this
// much), so that closing does not reset the answer away before the client has read it.
constexpr auto k_linger = 1s;
constexpr std::size_t k_max_lingering_bytes = 1u << 20;
// The watcher looks at its deadlines at least this often.
constexpr auto k_longest_wait = 1s;

milliseconds duration_of(time_t seconds, time_t microseconds) {
  return std::chrono::seconds(seconds) +
         std::chrono::duration_cast<milliseconds>(std::chrono::microseconds(microseconds));
}

bool wait_for(socket_t socket, short events, milliseconds timeout) {
  pollfd entry{socket, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

void address_of(socket_t socket, bool remote, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  const int got = remote ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size)
                         : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
  if (got != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

bool out_of_descriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

std::size_t default_max_open_connections() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 2), 16, 4096);
}

// One accepted connection. The watcher reads its request heads without waiting; a worker then
// serves the request through the Stream interface: buffered reads (the head and what followed it
// are already there; the body is read with the server's read timeout) and writes with its write
// timeout.
class BoundedServer::Connection final : public httplib::Stream {
 public:
  Connection(socket_t socket, milliseconds read_timeout, milliseconds write_timeout)
      : m_socket(socket), m_read_timeout(read_timeout), m_write_timeout(write_timeout) {}
  ~Connection() override { ::close(m_socket); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool is_readable() const override {
    return m_next < m_buffer.size() || wait_for(m_socket, POLLIN, m_read_timeout);
  }
  bool is_writable() const override { return wait_for(m_socket, POLLOUT, m_write_timeout); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (m_next == m_buffer.size() && !receive()) return -1;
    const std::size_t taken = std::min(size, m_buffer.size() - m_next);
    std::memcpy(ptr, m_buffer.data() + m_next, taken);
    m_next += taken;
    m_taken += taken;
    return static_cast<ssize_t>(taken);
  }

  // Sends the bytes as the socket takes them, each part within the write timeout: a client that
  // stops reading holds a worker no longer than that. Gives what was sent (-1 for nothing).
  ssize_t write(const char* ptr, std::size_t size) override {
    std::size_t sent = 0;
    while (sent < size && is_writable()) {
      const ssize_t part = ::send(m_socket, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (part >= 0) {
        sent += static_cast<std::size_t>(part);
      } else if (errno != EINTR && errno != EAGAIN) {
        break;
      }
    }
    return sent > 0 || size == 0 ? static_cast<ssize_t>(sent) : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(m_socket, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(m_socket, false, ip, port);
  }
  socket_t socket() const override { return m_socket; }

  // The watcher's side.

  enum class Arrival { some, none, ended };

  // Appends what the socket holds without waiting, up to the buffer's bound.
  Arrival take_available() {
    char chunk[k_read_size];
    Arrival arrival = Arrival::none;
    while (m_buffer.size() < k_max_buffered) {
      const ssize_t got = ::recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got > 0) {
        m_buffer.append(chunk, static_cast<std::size_t>(got));
        arrival = Arrival::some;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return arrival;
      return Arrival::ended;
    }
    return arrival;
  }

  // Drops what arrives after a refusal; false once the client has ended or sent too much.
  bool drop_available() {
    char chunk[k_read_size];
    for (;;) {
      const ssize_t got = ::recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return true;
      if (got <= 0) return false;
      m_dropped += static_cast<std::size_t>(got);
      if (m_dropped > k_max_lingering_bytes) return false;
    }
  }

  bool has_buffered() const { return !m_buffer.empty(); }
  HeadScanner::Verdict scan_head() { return m_scanner.feed(m_buffer); }
  std::string_view head() const { return std::string_view(m_buffer).substr(0, m_scanner.length()); }

  void begin_request(BodyFraming framing) {
    m_framing = framing;
    m_head_length = m_scanner.length();
    m_taken = 0;
    ++m_served;
  }
  const BodyFraming& framing() const { return m_framing; }
  std::size_t served() const { return m_served; }

  // Whether the request's whole body, and nothing past it, was read.
  bool body_consumed() const {
    switch (m_framing.kind) {
      case BodyFraming::Kind::none:
        return m_taken == m_head_length;
      case BodyFraming::Kind::length:
        return m_taken - m_head_length == m_framing.length;
      case BodyFraming::Kind::chunked:
        break;
    }
    return false;
  }

  // Drops the request just served from the buffer, keeping what followed it.
  void end_request() {
    m_buffer.erase(0, m_next);
    m_next = 0;
    m_scanner = {};
    // An idle connection keeps no buffer: thousands of them may wait at once.
    if (m_buffer.empty()) std::string().swap(m_buffer);
  }

  // A short answer that ends the connection, sent without waiting.
  void send_final(int status) {
    const std::string answer = "HTTP/1.1 " + net::status_text(status) +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::send(m_socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(m_socket, SHUT_WR);
  }

 private:
  // Appends what the socket has (at least one byte); false at its end, an error or the timeout.
  bool receive() {
    if (m_next == m_buffer.size()) {
      m_buffer.clear();
      m_next = 0;
    }
    if (!wait_for(m_socket, POLLIN, m_read_timeout)) return false;
    const std::size_t kept = m_buffer.size();
    m_buffer.resize(kept + k_read_size);
    ssize_t got;
    do {
      got = ::recv(m_socket, m_buffer.data() + kept, k_read_size, 0);
    } while (got < 0 && errno == EINTR);
    m_buffer.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    return got > 0;
  }

  socket_t m_socket;
  milliseconds m_read_timeout;
  milliseconds m_write_timeout;
  std::string m_buffer;
  std::size_t m_next = 0;
  HeadScanner m_scanner;
  BodyFraming m_framing;
  std::size_t m_head_length = 0;
  std::size_t m_taken = 0;  // by the library, from the head's first byte
  std::size_t m_served = 0;
  std::size_t m_dropped = 0;
};

BoundedServer::BoundedServer(ConnectionLimits limits, const base::Clock& clock,
                             Classifier classifier)
    : m_limits(limits), m_clock(clock), m_classifier(std::move(classifier)) {
  // A kept-alive connection serves requests for as long as it is not idle too long; the count
  // is there only for the Keep-Alive header the library writes.
  set_keep_alive_max_count(INT_MAX);
  set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(m_limits.idle_timeout).count());
  m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
  m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

BoundedServer::~BoundedServer() {
  // A server bound but never served still holds its listening socket.
  const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
  if (listening != INVALID_SOCKET) ::close(listening);
  ::close(m_wake);
  ::close(m_epoll);
}

void BoundedServer::stop_serving() {
  m_stop = true;
  const std::uint64_t one = 1;
  (void)::write(m_wake, &one, sizeof one);
}

void BoundedServer::serve() {
  const socket_t listening = svr_sock_;
  if (listening == INVALID_SOCKET) return;
  ::fcntl(listening, F_SETFL, ::fcntl(listening, F_GETFL) | O_NONBLOCK);
  epoll_event entry{};
  entry.events = EPOLLIN;
  entry.data.fd = listening;
  ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, listening, &entry);
  entry.data.fd = m_wake;
  ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &entry);

  std::array<epoll_event, 256> ready{};
  while (!m_stop) {
    const int count =
        ::epoll_wait(m_epoll, ready.data(), static_cast<int>(ready.size()), wait_timeout());
    for (int i = 0; i < count; ++i) {
      const int socket = ready[static_cast<std::size_t>(i)].data.fd;
      if (socket == listening) {
        accept_waiting();
      } else if (socket == m_wake) {
        std::uint64_t wakes = 0;
        (void)::read(m_wake, &wakes, sizeof wakes);
      } else {
        on_readable(socket);
      }
    }
    take_returned();
    expire();
    if (m_accept_paused && std::chrono::steady_clock::now() >= m_accept_paused_until) {
      m_accept_paused = false;
      entry.data.fd = listening;
      ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, listening, &entry);
    }
  }

  ::close(svr_sock_.exchange(INVALID_SOCKET));
  close_all_watched();
  // The requests being served end by themselves (the event streams end when the server's owner
  // closes them); each hands its connection back to be closed.
  while (m_open > 0) {
    pollfd woken{m_wake, POLLIN, 0};
    (void)::poll(&woken, 1, -1);
    std::uint64_t wakes = 0;
    (void)::read(m_wake, &wakes, sizeof wakes);
    take_returned();
  }
  m_workers.wait_idle();
}

void BoundedServer::accept_waiting() {
  for (int turn = 0; turn < k_accepts_per_turn; ++turn) {
    const int socket = ::accept4(svr_sock_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (out_of_descriptors(errno)) {
        if (close_one_for_another()) continue;
        pause_accepting();
      }
      return;
    }
    if (m_open >= m_limits.max_open && !close_one_for_another()) {
      ::close(socket);
      continue;
    }
    const int yes = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ++m_open;
    watch(std::make_unique<Connection>(socket, duration_of(read_timeout_sec_, read_timeout_usec_),
                                       m_limits.write_timeout),
          Phase::idle);
  }
}

void BoundedServer::pause_accepting() {
  m_accept_paused = true;
  m_accept_paused_until = std::chrono::steady_clock::now() + k_descriptor_pause;
  epoll_event entry{};
  entry.data.fd = svr_sock_;
  ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, svr_sock_, &entry);
}

void BoundedServer::watch(std::unique_ptr<Connection> connection, Phase phase) {
  const int socket = connection->socket();
  if (phase != Phase::queued) {
    epoll_event entry{};
    entry.events = EPOLLIN;
    entry.data.fd = socket;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, socket, &entry);
  }
  auto& sockets = m_by_phase[static_cast<std::size_t>(phase)];
  auto& watched = m_watched[socket];
  watched.connection = std::move(connection);
  watched.phase = phase;
  watched.place = sockets.insert(sockets.end(), socket);
  watched.deadline = deadline_of(phase);
}

void BoundedServer::move_to(Watched& watched, Phase phase) {
  auto& to = m_by_phase[static_cast<std::size_t>(phase)];
  to.splice(to.end(), m_by_phase[static_cast<std::size_t>(watched.phase)], watched.place);
  watched.phase = phase;
  watched.deadline = deadline_of(phase);
}

std::chrono::steady_clock::time_point BoundedServer::deadline_of(Phase phase) const {
  const auto now = m_clock.steady_now();
  switch (phase) {
    case Phase::lingering:
      return now + k_linger;
    case Phase::idle:
      return now + m_limits.idle_timeout;
    case Phase::head:
      return now + m_limits.head_deadline;
    case Phase::queued:
      break;
  }
  return std::chrono::steady_clock::time_point::max();
}

std::unique_ptr<BoundedServer::Connection> BoundedServer::unwatch(int socket) {
  const auto found = m_watched.find(socket);
  auto connection = std::move(found->second.connection);
  if (found->second.phase != Phase::queued) ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, socket, nullptr);
  m_by_phase[static_cast<std::size_t>(found->second.phase)].erase(found->second.place);
  m_watched.erase(found);
  return connection;
}

void BoundedServer::close_watched(int socket) {
  unwatch(socket);
  --m_open;
}

bool BoundedServer::close_one_for_another() {
  for (const auto phase : {Phase::lingering, Phase::idle, Phase::head, Phase::queued}) {
    const auto& sockets = m_by_phase[static_cast<std::size_t>(phase)];
    if (sockets.empty()) continue;
    close_watched(sockets.front());
    return true;
  }
  return false;
}

void BoundedServer::on_readable(int socket) {
  // A connection closed earlier in this turn (for a new one) may still have an event in it.
  const auto found = m_watched.find(socket);
  if (found == m_watched.end()) return;
  auto& watched = found->second;
  if (watched.phase == Phase::lingering) {
    if (!watched.connection->drop_available()) close_watched(socket);
    return;
  }
  switch (watched.connection->take_available()) {
    case Connection::Arrival::ended:
      close_watched(socket);
      return;
    case Connection::Arrival::none:
      return;
    case Connection::Arrival::some:
      break;
  }
  // The head's deadline runs from its first byte.
  if (watched.phase == Phase::idle) move_to(watched, Phase::head);
  scan_head(socket);
}

void BoundedServer::scan_head(int socket) {
  auto& watched = m_watched.at(socket);
  Connection& connection = *watched.connection;
  const auto verdict = connection.scan_head();
  if (verdict == HeadScanner::Verdict::incomplete) return;
  if (const auto status = refusing_status(verdict)) return refuse(socket, *status);
  const RequestHead head(connection.head());
  if (!head.well_formed()) return refuse(socket, 400);
  const auto framing =
      body_framing(head.values("Content-Length"), head.values("Transfer-Encoding"));
  if (!framing) return refuse(socket, framing.error());
  const Lane lane = m_classifier(head);
  connection.begin_request(*framing);
  dispatch(unwatch(socket), lane);
}

void BoundedServer::refuse(int socket, int status) {
  auto& watched = m_watched.at(socket);
  watched.connection->send_final(status);
  move_to(watched, Phase::lingering);
}

void BoundedServer::dispatch(std::unique_ptr<Connection> connection, Lane lane) {
  if (lane == Lane::ordinary && m_ordinary_busy >= m_limits.ordinary_workers) {
    watch(std::move(connection), Phase::queued);
    return;
  }
  start_worker(std::move(connection), lane);
}

void BoundedServer::start_worker(std::unique_ptr<Connection> connection, Lane lane) {
  if (lane == Lane::ordinary) ++m_ordinary_busy;
  // The pool takes copyable tasks: the worker owns the connection again at once.
  Connection* served = connection.release();
  m_workers.spawn(
      [this, served, lane] { serve_request(std::unique_ptr<Connection>(served), lane); });
}

void BoundedServer::serve_request(std::unique_ptr<Connection> connection, Lane lane) {
  // A chunked body's end is known only to the library: its connection serves no further request.
  const bool last = m_stop || connection->framing().kind == BodyFraming::Kind::chunked ||
                    connection->served() >= keep_alive_max_count_;
  bool closed_by_client = false;
  const bool answered = process_request(*connection, last, closed_by_client, nullptr);
  Ending ending = Ending::close;
  if (answered && !connection->body_consumed()) {
    ending = Ending::linger;
  } else if (answered && !last && !closed_by_client) {
    ending = Ending::keep;
  }
  hand_back({std::move(connection), lane, ending});
}

void BoundedServer::hand_back(Returned returned) {
  {
    std::lock_guard lock(m_returned_mutex);
    m_returned.push_back(std::move(returned));
  }
  const std::uint64_t one = 1;
  (void)::write(m_wake, &one, sizeof one);
}

void BoundedServer::take_returned() {
  std::vector<Returned> returned;
  {
    std::lock_guard lock(m_returned_mutex);
    returned.swap(m_returned);
  }
  for (auto& [connection, lane, ending] : returned) {
    if (lane == Lane::ordinary) --m_ordinary_busy;
    if (ending == Ending::close || m_stop) {
      --m_open;
      continue;
    }
    const int socket = connection->socket();
    if (ending == Ending::linger) {
      ::shutdown(socket, SHUT_WR);
      watch(std::move(connection), Phase::lingering);
      continue;
    }
    connection->end_request();
    const bool pipelined = connection->has_buffered();
    watch(std::move(connection), Phase::idle);
    if (pipelined) {
      move_to(m_watched.at(socket), Phase::head);
      scan_head(socket);
    }
  }
  auto& queued = m_by_phase[static_cast<std::size_t>(Phase::queued)];
  while (!m_stop && !queued.empty() && m_ordinary_busy < m_limits.ordinary_workers) {
    start_worker(unwatch(queued.front()), Lane::ordinary);
  }
}

void BoundedServer::expire() {
  const auto now = m_clock.steady_now();
  // Deadlines within a phase come in the order the connections entered it.
  for (const auto phase : {Phase::lingering, Phase::idle, Phase::head}) {
    auto& sockets = m_by_phase[static_cast<std::size_t>(phase)];
    while (!sockets.empty() && m_watched.at(sockets.front()).deadline <= now) {
      const int socket = sockets.front();
      if (phase == Phase::head) {
        refuse(socket, 408);
      } else {
        close_watched(socket);
      }
    }
  }
}

int BoundedServer::wait_timeout() const {
  auto wait = std::chrono::duration_cast<milliseconds>(k_longest_wait);
  bool waiting_for_something = m_accept_paused;
  const auto now = m_clock.steady_now();
  for (const auto phase : {Phase::lingering, Phase::idle, Phase::head}) {
    const auto& sockets = m_by_phase[static_cast<std::size_t>(phase)];
    if (sockets.empty()) continue;
    waiting_for_something = true;
    const auto left =
        std::chrono::duration_cast<milliseconds>(m_watched.at(sockets.front()).deadline - now);
    wait = std::clamp(left + 1ms, 0ms, wait);
  }
  if (m_accept_paused)
    wait = std::min(wait, std::chrono::duration_cast<milliseconds>(k_descriptor_pause));
  return waiting_for_something ? static_cast<int>(wait.count()) : -1;
}

void BoundedServer::close_all_watched() {
  for (const auto phase : {Phase::lingering, Phase::idle, Phase::head, Phase::queued}) {
    auto& sockets = m_by_phase[static_cast<std::size_t>(phase)];
    while (!sockets.empty()) close_watched(sockets.front());
  }
}

}  // namespace halvora::app
