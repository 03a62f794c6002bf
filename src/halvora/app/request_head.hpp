#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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

// One whole request head read in place: its method, its target and its header fields, as views
// into the head's bytes (which must outlive it). A field name is matched ignoring case.
class RequestHead {
 public:
  // `head` is a head that HeadScanner found complete, the blank line included.
  explicit RequestHead(std::string_view head);

  std::string_view method() const { return m_method; }
  std::string_view target() const { return m_target; }
  // False for a header line that is not "name: value" (no colon, white space before it, a
  // continuation line): such a head cannot be framed safely.
  bool well_formed() const { return m_well_formed; }

  std::size_t count(std::string_view name) const;
  // The first value of the field, "" when it is absent.
  std::string_view value(std::string_view name) const;
  // Every value of the field, in order.
  std::vector<std::string_view> values(std::string_view name) const;

 private:
  std::string_view m_method;
  std::string_view m_target;
  bool m_well_formed = true;
  std::vector<std::pair<std::string_view, std::string_view>> m_fields;
};

// Where a request's body ends.
struct BodyFraming {
  enum class Kind { none, length, chunked };
  Kind kind = Kind::none;
  std::uint64_t length = 0;  // of a body of Kind::length
};

// The framing of a request's body from the values of its Content-Length and Transfer-Encoding
// fields, or the status that refuses the request before anything of it is read: 400 for a
// Content-Length that is not one number (two differing values among them) or that comes with
// Transfer-Encoding, or a transfer coding that does not end in chunked; 501 for a transfer coding
// other than chunked. A peer could read such a request otherwise than this server and slip a
// second request past it.
std::expected<BodyFraming, int> body_framing(
    const std::vector<std::string_view>& content_length,
    const std::vector<std::string_view>& transfer_encoding);

}  // namespace halvora::app
