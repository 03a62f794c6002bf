#include "halvora/graph/upload.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "halvora/graph/retry_policy.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/net/status_text.hpp"

namespace halvora::graph {

namespace {

constexpr const char* k_download_failed = "Failed to download large attachment from source";

std::string range_text(std::uint64_t offset, std::uint64_t length) {
  return std::to_string(offset) + "-" + std::to_string(offset + length - 1);
}

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
};

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "bytes {first}-{last}/{total}"
std::optional<ContentRange> parse_content_range(std::string_view header) {
  if (!header.starts_with("bytes ")) return std::nullopt;
  header.remove_prefix(6);
  const auto dash = header.find('-');
  const auto slash = header.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return std::nullopt;
  }
  const auto first = number(header.substr(0, dash));
  const auto last = number(header.substr(dash + 1, slash - dash - 1));
  const auto total = number(header.substr(slash + 1));
  if (!first || !last || !total) return std::nullopt;
  return ContentRange{*first, *last, *total};
}

std::string size_mismatch(std::uint64_t actual, std::uint64_t expected) {
  return "The source content is " + std::to_string(actual) + " bytes, not the " +
         std::to_string(expected) + " bytes expected";
}

// Reads the source one chunk at a time: a ranged GET per chunk, so a long pause on the upload
// side never leaves a download idle; or, when the source answers a range with the whole
// content, that one answer read on as a stream. A source that redirects to a pre-authenticated
// address (a drive item's content) is asked through the service once: the following ranges go
// to that address directly, and through the service again only when the address fails (it
// expires after a few minutes).
class SourceReader {
 public:
  SourceReader(const Service& source, const std::string& url, std::uint64_t total)
      : m_connection(source.connection()), m_source(&source), m_url(url), m_total(total) {}
  // A source answer already open at its first byte, read on as a stream.
  SourceReader(const Connection& connection, net::Response opened, std::uint64_t total)
      : m_connection(connection),
        m_url(opened.url()),
        m_total(total),
        m_stream(std::move(opened)) {}

  Result<std::string> read(std::uint64_t offset, std::uint64_t length) {
    if (!m_stream) {
      auto opened = open_range(offset, length);
      if (!opened) return fail(opened.error());
      if (*opened) return std::move(**opened);
    }
    auto bytes = m_stream->read_up_to(static_cast<std::size_t>(length));
    if (!bytes) return fail(bytes.error());
    return bytes;
  }

  // After the last chunk: a streamed source must have ended exactly at the total.
  Status check_end() {
    if (!m_stream) return {};
    auto more = m_stream->read_up_to(1);
    if (!more) return fail(more.error());
    if (!more->empty()) {
      return fail("The source content is larger than the " + std::to_string(m_total) +
                  " bytes expected");
    }
    return {};
  }

 private:
  // The chunk of a ranged answer, or nothing when the source sent the whole content and is now
  // read as a stream (positioned at `offset`).
  Result<std::optional<std::string>> open_range(std::uint64_t offset, std::uint64_t length) {
    auto response = fetch_range("bytes=" + range_text(offset, length));
    if (!response) return fail(response.error());
    if (response->status() == 200) {
      if (auto skipped = skip(*response, offset); !skipped) return fail(skipped.error());
      m_stream.emplace(std::move(*response));
      return std::optional<std::string>();
    }
    if (response->status() != 206) return fail(k_download_failed);
    const auto range = parse_content_range(response->header("Content-Range").value_or(""));
    if (!range) return fail(k_download_failed);
    if (range->total != m_total) return fail(size_mismatch(range->total, m_total));
    if (range->first != offset || range->last != offset + length - 1)
      return fail(k_download_failed);
    auto bytes = response->read_up_to(static_cast<std::size_t>(length));
    if (!bytes) return fail(bytes.error());
    return std::optional<std::string>(std::move(*bytes));
  }

  Result<net::Response> fetch_range(const std::string& range) {
    if (!m_direct.empty()) {
      // Pre-authenticated: no token goes with it.
      auto direct =
          send_until_answered(m_connection, net::Request::get(m_direct).header("Range", range));
      if (direct && (direct->status() == 206 || direct->status() == 200)) return direct;
      m_direct.clear();
    }
    auto response = m_source->call(net::Request::get(m_url).header("Range", range));
    if (response && response->status() == 206 && response->url() != m_url) {
      m_direct = response->url();
    }
    return response;
  }

  static Status skip(net::Response& response, std::uint64_t count) {
    while (count > 0) {
      const auto step = std::min<std::uint64_t>(count, k_upload_chunk_size);
      auto skipped = response.read_up_to(static_cast<std::size_t>(step));
      if (!skipped) return fail(skipped.error());
      if (skipped->size() != step) return fail(k_download_failed);
      count -= step;
    }
    return {};
  }

  const Connection& m_connection;
  const Service* m_source = nullptr;  // none for a source that came open
  std::string m_url;
  std::uint64_t m_total;
  std::optional<net::Response> m_stream;
  std::string m_direct;  // the pre-authenticated address the source redirected to, while it works
};

// How a session answered an accepted range.
struct ChunkAnswer {
  int status = 0;
  // Whether the session waits for more: drive sessions answer 202, mail-attachment sessions 200
  // with the "nextExpectedRanges" still to come.
  bool expects_more = false;
};

// Sends one chunk; gives the answer that accepted it.
Result<ChunkAnswer> send_chunk(const Connection& connection, const std::string& upload_url,
                               std::string bytes, std::uint64_t offset, std::uint64_t total,
                               const char* failure) {
  const auto length = bytes.size();
  auto request = net::Request::put(upload_url)
                     .header("Content-Type", "application/octet-stream")
                     .header("Content-Length", std::to_string(length))
                     .header("Content-Range",
                             "bytes " + range_text(offset, length) + "/" + std::to_string(total))
                     .body(std::move(bytes));
  auto response = repeat_attempts<net::Response>(
      connection.sleeper, RetryPolicy::for_upload_chunks(),
      [&] { return send_with_retry(connection, request); }, [](const Error&) { return true; });
  if (!response) return fail(failure);
  const auto body = nlohmann::json::parse(response->bytes().value_or(""), nullptr, false);
  const bool expects_more =
      response->status() == 202 || (body.is_object() && body.contains("nextExpectedRanges"));
  return ChunkAnswer{response->status(), expects_more};
}

// The chunk at `offset`, whole.
Result<std::string> read_chunk(SourceReader& reader, std::uint64_t offset,
                               std::uint64_t total_size) {
  const auto length = std::min(k_upload_chunk_size, total_size - offset);
  auto chunk = reader.read(offset, length);
  if (!chunk) return fail(chunk.error());
  if (chunk->size() != length) {
    return fail("The source content ended after " + std::to_string(offset + chunk->size()) +
                " of " + std::to_string(total_size) + " bytes");
  }
  return chunk;
}

// The next chunk is read while the current one is sent, so that a download and an upload are in
// flight at once; chunks are still sent one after the other, in order, and at most two are held.
Status send_in_chunks(const Connection& connection, SourceReader& reader,
                      const std::string& upload_url, std::uint64_t total_size) {
  std::future<Result<std::string>> next =
      std::async(std::launch::deferred, read_chunk, std::ref(reader), std::uint64_t{0}, total_size);
  for (std::uint64_t offset = 0; offset < total_size;) {
    auto chunk = next.get();
    if (!chunk) return fail(chunk.error());
    const auto length = chunk->size();
    const bool last = offset + length == total_size;
    if (!last) {
      next =
          std::async(std::launch::async, read_chunk, std::ref(reader), offset + length, total_size);
    }
    const auto* failure = last && length < k_upload_chunk_size
                              ? "Final chunk upload failed after retries"
                              : "Chunk upload failed after retries";
    auto answer =
        send_chunk(connection, upload_url, std::move(*chunk), offset, total_size, failure);
    if (!answer) return fail(answer.error());
    const bool created = (answer->status == 200 || answer->status == 201) && !answer->expects_more;
    if (last && !created) {
      return fail("The upload session did not create the item: the last range was answered with " +
                  net::status_text(answer->status));
    }
    if (!last && created) {
      return fail("The upload session ended early, after " + std::to_string(offset + length) +
                  " of " + std::to_string(total_size) + " bytes");
    }
    offset += length;
  }
  return reader.check_end();
}

}  // namespace

Status upload_in_chunks(const Service& source, const std::string& source_url,
                        const std::string& upload_url, std::uint64_t total_size) {
  if (total_size == 0) return fail("Empty content cannot be sent through an upload session");
  SourceReader reader(source, source_url, total_size);
  return send_in_chunks(source.connection(), reader, upload_url, total_size);
}

Status upload_response_in_chunks(const Connection& connection, net::Response source,
                                 const std::string& upload_url, std::uint64_t total_size) {
  if (total_size == 0) return fail("Empty content cannot be sent through an upload session");
  SourceReader reader(connection, std::move(source), total_size);
  return send_in_chunks(connection, reader, upload_url, total_size);
}

Status abandon_upload_session(const Connection& connection, const std::string& upload_url) {
  auto answer = success_or_refusal(connection.http.send(net::Request("DELETE", upload_url)));
  if (!answer) return fail(answer.error());
  return {};
}

}  // namespace halvora::graph
