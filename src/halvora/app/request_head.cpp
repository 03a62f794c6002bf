/*
 * Takes an HTTP request head from raw bytes to parsed fields and the extent of its body.
 * HeadScanner::feed is called as bytes arrive until its verdict is no longer incomplete, and
 * refusing_status turns an exceeded limit into a status. RequestHead then splits the first
 * length() bytes into fields, whose values body_framing can weigh. The parsed parts are views into
 * the caller's buffer, not copies.
 */
#include "halvora/app/request_head.hpp"

#include <charconv>

#include "halvora/base/ascii.hpp"

namespace halvora::app {

// Only offsets are kept between calls, so the buffer may move as it grows, but its front must not
// be dropped.
HeadScanner::Verdict HeadScanner::feed(std::string_view received) {
  for (; m_scanned < received.size(); ++m_scanned) {
    // Reached only when a further byte exists, so a head of exactly k_max_head_bytes can still
    // complete.
    if (m_scanned == k_max_head_bytes) return Verdict::too_large;
    if (received[m_scanned] != '\n') continue;
    // The length counts the line end, so "\r\n" leaves 8190 characters for text.
    const std::size_t line = m_scanned + 1 - m_line_start;
    const std::size_t limit = m_lines == 0 ? k_max_request_line : k_max_header_line;
    if (line > limit) return m_lines == 0 ? Verdict::uri_too_long : Verdict::too_large;
    m_line_start = m_scanned + 1;
    // The blank line that ends the head: "\r\n" after at least the request line.
    if (m_lines > 0 && line == 2 && received[m_scanned - 1] == '\r') {
      // Returning skips the loop's own increment; without this step length() would miss the final
      // "\n". "GET / HTTP/1.1\r\n\r\n" gives 18.
      ++m_scanned;
      return Verdict::complete;
    }
    // The extra one is the request line: 101 finished lines pass and the next is refused. The
    // blank line returns before it is counted.
    if (++m_lines > k_max_header_lines + 1) return Verdict::too_large;
  }
  // A line still without its end is refused once it is too long, rather than buffered until a "\n"
  // comes.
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

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The next line of `text` without its line end; `text` moves past it.
std::string_view next_line(std::string_view& text) {
  const auto end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // npos + 1 would wrap to 0 and leave `text` unmoved, so a last line without an end empties it
  // instead.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The comma-separated elements of every value of a field, trimmed, empty ones left out.
std::vector<std::string_view> list_elements(const std::vector<std::string_view>& values) {
  std::vector<std::string_view> elements;
  for (std::string_view value : values) {
    while (!value.empty()) {
      const auto comma = value.find(',');
      const std::string_view element = trimmed(value.substr(0, comma));
      if (!element.empty()) elements.push_back(element);
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  return elements;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  // Only digits get this far, so the error left to catch is a number beyond 64 bits.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

RequestHead::RequestHead(std::string_view head) {
  const std::string_view request_line = next_line(head);
  const auto method_end = request_line.find(' ');
  m_method = request_line.substr(0, method_end);
  if (method_end != std::string_view::npos) {
    const std::string_view rest = request_line.substr(method_end + 1);
    m_target = rest.substr(0, rest.find(' '));
  }
  for (std::string_view line = next_line(head); !line.empty(); line = next_line(head)) {
    const auto colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    if (colon == std::string_view::npos || name.empty() || is_blank(name.front()) ||
        is_blank(name.back())) {
      // The bad line is kept out of m_fields and parsing goes on, so lookups still work; the
      // caller has to ask well_formed().
      m_well_formed = false;
      continue;
    }
    m_fields.emplace_back(name, trimmed(line.substr(colon + 1)));
  }
}

std::size_t RequestHead::count(std::string_view name) const {
  std::size_t found = 0;
  for (const auto& [field, value] : m_fields) found += base::equals_ignoring_case(field, name);
  return found;
}

// An absent field and an empty one look alike here; count tells them apart.
std::string_view RequestHead::value(std::string_view name) const {
  for (const auto& [field, value] : m_fields) {
    if (base::equals_ignoring_case(field, name)) return value;
  }
  return {};
}

std::vector<std::string_view> RequestHead::values(std::string_view name) const {
  std::vector<std::string_view> found;
  for (const auto& [field, value] : m_fields) {
    if (base::equals_ignoring_case(field, name)) found.push_back(value);
  }
  return found;
}

std::expected<BodyFraming, int> body_framing(
    const std::vector<std::string_view>& content_length,
    const std::vector<std::string_view>& transfer_encoding) {
  const auto& lengths = content_length;
  const auto codings = list_elements(transfer_encoding);
  // Tests the field's presence, not its codings, so an empty Transfer-Encoding gets 400 instead of
  // counting as no body.
  if (!transfer_encoding.empty()) {
    if (!lengths.empty() || codings.empty() ||
        !base::equals_ignoring_case(codings.back(), "chunked")) {
      return std::unexpected(400);
    }
    // "gzip, chunked" ends here with 501; "chunked, gzip" has already got 400.
    if (codings.size() > 1) return std::unexpected(501);
    return BodyFraming{BodyFraming::Kind::chunked};
  }
  if (lengths.empty()) return BodyFraming{};
  std::optional<std::uint64_t> length;
  // Repeats may stand in one field or several: "5, 5" gives 5, "5, 6" gives 400.
  for (const std::string_view element : list_elements(lengths)) {
    const auto number = decimal(element);
    if (!number || (length && *length != *number)) return std::unexpected(400);
    length = number;
  }
  // The field was there but held only blanks or commas, which is not the same as having no body.
  if (!length) return std::unexpected(400);
  return BodyFraming{BodyFraming::Kind::length, *length};
}

}  // namespace halvora::app
