// The download host (pre-authenticated content URLs, byte ranges) and the upload host (upload
// sessions with the rules of the real service).
#include <charconv>

#include "fake_cloud.hpp"
#include "routes.hpp"

namespace halvora::fake {

namespace {

// Compared with an upload's total size, not with the bytes received so far, so the decision to
// keep the content is the same for all fragments of a session.
constexpr std::uint64_t k_keep_bytes_up_to = 16ull * 1024 * 1024;

// Accepts text made of decimal digits alone. Signs, blanks and trailing characters ("12x") give
// nothing, as do an empty text and a value too large for 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" against a size; nothing when unsatisfiable.
std::optional<std::pair<std::uint64_t, std::uint64_t>> byte_range(const std::string& header,
                                                                  std::uint64_t size) {
  // A list of several ranges counts as unsatisfiable here, as does a unit other than bytes.
  if (!header.starts_with("bytes=") || header.find(',') != std::string::npos) return std::nullopt;
  const auto ranges_text = std::string_view(header).substr(6);
  const auto dash = ranges_text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first_text = ranges_text.substr(0, dash);
  const auto last_text = ranges_text.substr(dash + 1);
  if (first_text.empty()) {
    const auto suffix = number(last_text);
    if (!suffix || *suffix == 0 || size == 0) return std::nullopt;
    // The last n bytes, with both ends inclusive: "bytes=-200" of 1000 bytes gives 800-999. A
    // suffix longer than the content is cut to its size, so the subtraction cannot wrap below
    // zero.
    return std::pair(size - std::min(*suffix, size), size - 1);
  }
  const auto first = number(first_text);
  if (!first || *first >= size) return std::nullopt;
  auto last = last_text.empty() ? std::optional<std::uint64_t>(size - 1) : number(last_text);
  if (!last || *last < *first) return std::nullopt;
  // An end past the content is cut to the last byte: "bytes=900-2000" of 1000 bytes gives 900-999.
  // Since first < size was checked above, size is at least 1 and size - 1 cannot wrap.
  return std::pair(*first, std::min(*last, size - 1));
}

}  // namespace

// Answers 200 with the whole blob, 206 with the one range asked for, or 416 with the size alone
// when byte_range() gives nothing, which includes a malformed Range header.
void serve_blob(Call& call, const Blob& blob) {
  auto& response = call.response();
  // This route answers ranges itself, exactly as the service does.
  const_cast<httplib::Request&>(call.request()).ranges.clear();
  response.set_header("Accept-Ranges", "bytes");
  std::uint64_t first = 0;
  std::uint64_t length = blob.size();
  response.status = 200;
  if (call.request().has_header("Range")) {
    const auto range = byte_range(call.request().get_header_value("Range"), blob.size());
    if (!range) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(blob.size()));
      return;
    }
    first = range->first;
    // Both ends are inclusive, so "bytes=0-0" is one byte long.
    length = range->second - range->first + 1;
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                             std::to_string(range->second) + "/" +
                                             std::to_string(blob.size()));
  }
  // The provider runs after this function has returned, so it holds the blob and the start by
  // value. Offsets count from the start of the answer, hence first + offset: in the range 800-999,
  // offset 0 reads byte 800. It writes at most 64 KiB a call, and httplib calls it again until the
  // length is reached.
  response.set_content_provider(
      static_cast<std::size_t>(length), "application/octet-stream",
      [blob, first](std::size_t offset, std::size_t size, httplib::DataSink& sink) {
        std::string piece;
        const auto step = std::min<std::size_t>(size, 64 * 1024);
        blob.read(first + offset, step, piece);
        return sink.write(piece.data(), piece.size());
      });
}

// The state of one upload between its fragments. `next` is both the count of bytes accepted and
// the only offset at which the next fragment may start; `sha` takes in the bytes as they come, so
// large content need not be held. `total` may be empty until the first accepted fragment names it.
// The tenant is not owned and must outlive the session.
struct FakeCloud::UploadSession {
  Tenant* tenant = nullptr;
  std::string signature;
  std::optional<std::uint64_t> total;
  std::uint64_t next = 0;
  std::unique_ptr<Sha256> sha = std::make_unique<Sha256>();
  std::string kept;
  UploadFinisher finish;
  UploadRules rules;
};

std::string FakeCloud::download_url(Blob blob) {
  auto guard = lock();
  const auto id = std::to_string(++m_serial);
  const auto signature = "sig" + std::to_string(m_serial * 7919);
  // The link takes its own copy of the use limit, so a later set_download_link_uses() changes only
  // links made after it.
  m_downloads[id] = {std::move(blob), signature, m_download_link_uses};
  return m_download->base_url() + "/blob/" + id + "?tempauth=" + signature;
}

void FakeCloud::set_download_link_uses(std::optional<std::size_t> requests) {
  auto guard = lock();
  m_download_link_uses = requests;
}

std::string FakeCloud::create_upload_session(Tenant& tenant,
                                             std::optional<std::uint64_t> declared_size,
                                             UploadFinisher finish, UploadRules rules) {
  auto guard = lock();
  const auto id = std::to_string(++m_serial);
  auto session = std::make_shared<UploadSession>();
  session->tenant = &tenant;
  session->signature = "sig" + std::to_string(m_serial * 7907);
  session->total = declared_size;
  session->finish = std::move(finish);
  session->rules = std::move(rules);
  m_uploads[id] = session;
  return m_upload->base_url() + "/session/" + id + "?tempauth=" + session->signature;
}

void add_download_routes(FakeCloud& cloud) {
  cloud.download().route("GET", R"(/blob/([^/]+))", [&cloud](Call& call) {
    const auto it = cloud.m_downloads.find(call.param(1));
    if (it == cloud.m_downloads.end()) {
      call.reply_error(404, "itemNotFound", "The resource could not be found.");
      return;
    }
    auto& link = it->second;
    // An empty uses_left never equals 0, so a link without a limit passes this check for good.
    if (call.query("tempauth") != link.signature || link.uses_left == 0u) {
      call.reply_error(401, "unauthenticated", "The download URL is not valid.");
      return;
    }
    // Counted before the range is looked at, so a request that ends in 416 uses up the link as
    // well. With a limit of 2, the third request gets 401.
    if (link.uses_left) --*link.uses_left;
    serve_blob(call, link.blob);
  });
}

void add_upload_routes(FakeCloud& cloud) {
  // Takes one fragment. The checks run first and change nothing in the session, so a refused
  // fragment can be sent again from the same offset.
  cloud.upload().route("PUT", R"(/session/([^/]+))", [&cloud](Call& call) {
    const auto& request = call.request();
    const auto it = cloud.m_uploads.find(call.param(1));
    if (it == cloud.m_uploads.end() || call.query("tempauth") != it->second->signature) {
      call.reply_error(404, "itemNotFound", "The upload session was not found.");
      return;
    }
    if (request.has_header("Authorization")) {
      call.reply_error(401, "unauthenticated",
                       "Upload URLs are pre-authenticated: an Authorization header is refused.");
      return;
    }
    auto& session = *it->second;
    const auto range = request.get_header_value("Content-Range");
    const auto dash = range.find('-');
    const auto slash = range.find('/');
    // With the slash after the dash, the lengths passed to substr below cannot wrap. "bytes
    // 0-9/30" has its dash at 7 and its slash at 9, which gives 0, 9 and 30.
    if (!range.starts_with("bytes ") || dash == std::string::npos || slash == std::string::npos ||
        slash < dash) {
      call.reply_error(400, "invalidRange", "The Content-Range header is missing or malformed.");
      return;
    }
    const auto first = number(std::string_view(range).substr(6, dash - 6));
    const auto last = number(std::string_view(range).substr(dash + 1, slash - dash - 1));
    const auto total = number(std::string_view(range).substr(slash + 1));
    const auto declared_length = number(request.get_header_value("Content-Length"));
    // An unknown total ("*") is refused too, since number() takes digits only. From here on first
    // <= last < total holds, so the sums below cannot overflow.
    if (!first || !last || !total || *last < *first || *last >= *total) {
      call.reply_error(400, "invalidRange", "The Content-Range header is malformed.");
      return;
    }
    const auto length = *last - *first + 1;
    if (!declared_length || *declared_length != length || request.body.size() != length) {
      call.reply_error(400, "invalidRequest",
                       "The Content-Range length does not match the bytes provided.");
      return;
    }
    if (session.total && *session.total != *total) {
      call.reply_error(400, "invalidRange", "The total size does not match the upload session.");
      return;
    }
    // Refuses gaps and repeats alike: once bytes 0-9 are accepted, only a fragment starting at 10
    // will do.
    if (*first != session.next) {
      call.reply_error(416, "invalidRange",
                       "Fragments must be uploaded in order; the next expected range starts at " +
                           std::to_string(session.next) + ".");
      return;
    }
    if (length > session.rules.max_fragment) {
      call.reply_error(
          413, "requestTooLarge",
          "A fragment may hold at most " + std::to_string(session.rules.max_fragment) + " bytes.");
      return;
    }
    if (session.rules.requires_octet_stream &&
        request.get_header_value("Content-Type") != "application/octet-stream") {
      call.reply_error(415, "invalidRequest",
                       "The Content-Type of a range must be application/octet-stream.");
      return;
    }
    // Only a fragment that ends before the total must fit the unit, and a unit of 0 turns the rule
    // off. With a unit of 327,680, a middle fragment of 655,360 bytes passes and one of 500,000
    // does not.
    if (*last + 1 < *total && session.rules.fragment_unit != 0 &&
        length % session.rules.fragment_unit != 0) {
      call.reply_error(400, "invalidRequest",
                       "Fragments but the last must be a multiple of 320 KiB (327,680 bytes).");
      return;
    }
    // For a session created without a size, the first accepted fragment fixes the total that later
    // ones must repeat.
    session.total = *total;
    session.sha->update(request.body.data(), request.body.size());
    if (*total <= k_keep_bytes_up_to) session.kept += request.body;
    session.next = *last + 1;
    if (session.next < *total) {
      call.reply_json(session.rules.progress_status,
                      {{"expirationDateTime", "2030-01-01T00:00:00Z"},
                       {"nextExpectedRanges", {std::to_string(session.next) + "-"}}});
      return;
    }
    // Above the limit the blob is made from its size and hash alone.
    const auto keep =
        *total <= k_keep_bytes_up_to ? std::optional<std::string>(session.kept) : std::nullopt;
    auto blob = Blob::received(*total, session.sha->hex(), keep);
    // Erasing the map entry drops its reference to the session and invalidates `it`, so this copy
    // keeps the session alive for the finisher. The entry goes first, so the finished upload's URL
    // answers 404 from then on.
    auto finished = it->second;
    cloud.m_uploads.erase(it);
    const auto created = finished->finish(*finished->tenant, std::move(blob));
    // With a location rule, the answer carries the new item's address in a header and the item
    // itself is not sent.
    if (finished->rules.location) {
      call.response().status = 201;
      call.response().set_header("Location", finished->rules.location(created));
      return;
    }
    call.reply_json(201, created);
  });
  cloud.upload().route("DELETE", R"(/session/([^/]+))", [&cloud](Call& call) {
    cloud.m_uploads.erase(call.param(1));
    // An unknown session gets 204 as well, since erasing an absent key does nothing.
    call.response().status = 204;
  });
}

}  // namespace halvora::fake
