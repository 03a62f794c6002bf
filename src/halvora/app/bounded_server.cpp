#include "halvora/app/bounded_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "halvora/net/status_text.hpp"

namespace halvora::app {

HeadScanner::Verdict HeadScanner::feed(std::string_view received) {
  for (; m_scanned < received.size(); ++m_scanned) {
    if (m_scanned == k_max_head_bytes) return Verdict::too_large;
    if (received[m_scanned] != '\n') continue;
    const std::size_t line = m_scanned + 1 - m_line_start;
    const std::size_t limit = m_lines == 0 ? k_max_request_line : k_max_header_line;
    if (line > limit) return m_lines == 0 ? Verdict::uri_too_long : Verdict::too_large;
    m_line_start = m_scanned + 1;
    // The blank line that ends the head: "\r\n" after at least the request line.
    if (m_lines > 0 && line == 2 && received[m_scanned - 1] == '\r') {
      ++m_scanned;
      return Verdict::complete;
    }
    if (++m_lines > k_max_header_lines + 1) return Verdict::too_large;
  }
  const std::size_t partial = m_scanned - m_line_start;
  if (m_lines == 0 && partial > k_max_request_line) return Verdict::uri_too_long;
  if (partial > k_max_header_line) return Verdict::too_large;
  return Verdict::incomplete;
}

std::optional<int> refusing_status(HeadScanner::Verdict verdict) {
  switch (verdict) {
    case HeadScanner::Verdict::uri_too_long:
      return 414;
    case HeadScanner::Verdict::too_large:
      return 431;
    case HeadScanner::Verdict::incomplete:
    case HeadScanner::Verdict::complete:
      break;
  }
  return std::nullopt;
}

namespace {

using namespace std::chrono_literals;

constexpr std::size_t k_read_size = 16u << 10;
// How often an idle kept-alive connection looks whether the server stopped.
constexpr auto k_stop_check = 100ms;

std::chrono::milliseconds duration_of(time_t seconds, time_t microseconds) {
  return std::chrono::seconds(seconds) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::microseconds(microseconds));
}

bool wait_for(socket_t socket, short events, std::chrono::milliseconds timeout) {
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

// One accepted connection: buffered reads (a request head is read whole before the library
// parses it, and what follows it stays buffered for the body or the next request), writes with
// the server's write timeout.
class Connection final : public httplib::Stream {
 public:
  Connection(socket_t socket, std::chrono::milliseconds read_timeout,
             std::chrono::milliseconds write_timeout)
      : m_socket(socket), m_read_timeout(read_timeout), m_write_timeout(write_timeout) {}

  bool is_readable() const override {
    return m_next < m_buffer.size() || wait_for(m_socket, POLLIN, m_read_timeout);
  }
  bool is_writable() const override { return wait_for(m_socket, POLLOUT, m_write_timeout); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (m_next == m_buffer.size() && !receive()) return -1;
    const std::size_t taken = std::min(size, m_buffer.size() - m_next);
    std::memcpy(ptr, m_buffer.data() + m_next, taken);
    m_next += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      const ssize_t sent = ::send(m_socket, ptr, size, MSG_NOSIGNAL);
      if (sent >= 0 || errno != EINTR) return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(m_socket, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(m_socket, false, ip, port);
  }
  socket_t socket() const override { return m_socket; }

  // Waits up to `idle` for the next request's first byte; false when none comes or the server
  // stops (its listening socket closed) meanwhile.
  bool wait_for_request(std::chrono::milliseconds idle, const std::atomic<socket_t>& listening) {
    if (m_next < m_buffer.size()) return true;
    const auto deadline = std::chrono::steady_clock::now() + idle;
    while (listening != INVALID_SOCKET) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      if (wait_for(m_socket, POLLIN, std::min(left, std::chrono::milliseconds(k_stop_check)))) {
        return true;
      }
    }
    return false;
  }

  // Reads until the buffer holds the next request's whole head, within the limits.
  HeadScanner::Verdict read_head() {
    m_buffer.erase(0, m_next);
    m_next = 0;
    HeadScanner scanner;
    for (;;) {
      const auto verdict = scanner.feed(m_buffer);
      if (verdict != HeadScanner::Verdict::incomplete) return verdict;
      if (!receive()) return HeadScanner::Verdict::incomplete;
    }
  }

  // Refuses the request and ends the connection: the answer, then what the client still sends
  // is read and dropped for a moment, so that closing does not reset the answer away.
  void refuse(int status) {
    const std::string answer = "HTTP/1.1 " + net::status_text(status) +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (write(answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return;
    ::shutdown(m_socket, SHUT_WR);
    char dropped[4096];
    std::size_t left = 1u << 20;
    while (left > 0 && wait_for(m_socket, POLLIN, 200ms)) {
      const ssize_t got = ::recv(m_socket, dropped, sizeof dropped, 0);
      if (got <= 0) break;
      left -= std::min(left, static_cast<std::size_t>(got));
    }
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
  std::chrono::milliseconds m_read_timeout;
  std::chrono::milliseconds m_write_timeout;
  std::string m_buffer;
  std::size_t m_next = 0;
};

}  // namespace

bool BoundedServer::process_and_close_socket(socket_t socket) {
  const int yes = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  Connection connection(socket, duration_of(read_timeout_sec_, read_timeout_usec_),
                        duration_of(write_timeout_sec_, write_timeout_usec_));
  bool served = false;
  for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
    if (!connection.wait_for_request(std::chrono::seconds(keep_alive_timeout_sec_), svr_sock_)) {
      break;
    }
    const auto verdict = connection.read_head();
    if (verdict == HeadScanner::Verdict::incomplete) break;
    if (const auto status = refusing_status(verdict)) {
      connection.refuse(*status);
      break;
    }
    bool closed = false;
    served = process_request(connection, left == 1, closed, nullptr);
    if (!served || closed) break;
  }
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
  return served;
}

}  // namespace halvora::app
