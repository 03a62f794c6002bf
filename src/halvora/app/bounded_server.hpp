#pragma once

#include <httplib.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace halvora::app {

// Limits on one request head (the request line and its header lines), checked on the bytes as
// they arrive, before the HTTP library stores a single header: the library alone would take any
// number of header lines into memory before a route could refuse them.
inline constexpr std::size_t k_max_request_line = 8192;
inline constexpr std::size_t k_max_header_line = 8192;
inline constexpr std::size_t k_max_header_lines = 100;
inline constexpr std::size_t k_max_head_bytes = 64u << 10;

// Scans a request head as its bytes arrive. `feed` takes the bytes received so far (the same
// prefix growing, from the head's first byte) and scans only what it has not seen.
class HeadScanner {
 public:
  enum class Verdict { incomplete, complete, uri_too_long, too_large };

  Verdict feed(std::string_view received);
  // The head's length, the blank line included, once `feed` said complete.
  std::size_t length() const { return m_scanned; }

 private:
  std::size_t m_scanned = 0;
  std::size_t m_line_start = 0;
  std::size_t m_lines = 0;
};

// The HTTP status that refuses a head, or nothing while it may pass.
std::optional<int> refusing_status(HeadScanner::Verdict verdict);

// An HTTP server whose connections have bounded request heads (414 for a long request line, 431
// for long, many or large header lines; the connection then ends) and TCP_NODELAY on every
// accepted socket: answers are small and a kept-alive connection must not wait for delayed
// acknowledgements. Keep-alive and timeouts follow the server's settings; an idle kept-alive
// connection ends soon after the server stops.
class BoundedServer : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t socket) override;
};

}  // namespace halvora::app
