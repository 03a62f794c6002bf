#include "halvora/workloads/drive/file_copy.hpp"

#include <algorithm>
#include <charconv>
#include <memory>

#include "halvora/engine/progress.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/graph/upload.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/workloads/drive/drive_requests.hpp"

namespace halvora::workloads::drive {

namespace {

std::optional<std::uint64_t> content_length(const net::Response& response) {
  const auto header = response.header("Content-Length");
  if (!header) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(header->data(), header->data() + header->size(), value);
  if (header->empty() || error != std::errc{} || end != header->data() + header->size()) {
    return std::nullopt;
  }
  return value;
}

// A download passed on as an upload body of a size fixed beforehand, so that the upload carries
// a Content-Length; a source that ends early or runs on past that size fails the upload instead
// of storing a cut or grown file.
class KnownLengthBody final : public net::BodySource {
 public:
  KnownLengthBody(net::Response response, std::uint64_t length)
      : m_response(std::move(response)), m_length(length), m_left(length) {}

  Result<std::size_t> read(std::span<char> into) override {
    if (m_left == 0) return std::size_t{0};
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), m_left));
    auto got = m_response.read(into.first(wanted));
    if (!got) return got;
    if (*got == 0) {
      return fail("The source content ended before its " + std::to_string(m_length) + " bytes");
    }
    m_left -= *got;
    if (m_left == 0) {
      char extra = 0;
      auto more = m_response.read(std::span<char>(&extra, 1));
      if (!more) return fail(more.error());
      if (*more > 0) {
        return fail("The source content is longer than its " + std::to_string(m_length) + " bytes");
      }
    }
    return got;
  }
  std::optional<std::uint64_t> size() const override { return m_length; }

 private:
  net::Response m_response;
  std::uint64_t m_length;
  std::uint64_t m_left;
};

std::string source_content_url(const CopyContext& context, const DriveEntry& file) {
  return item_url(context.request.source_drive_url, file.id) + "/content";
}

// One download streamed into one PUT. A PUT that is sent again (throttled, or a renewed token)
// takes a new download, since a streamed body can be read only once.
Status simple_copy(const CopyContext& context, const FileJob& job, const char* conflict) {
  const auto source_url = source_content_url(context, job.source);
  const auto dest_url = child_action_url(job.dest_folder_url, job.source.name, "content") +
                        "?@microsoft.graph.conflictBehavior=" + conflict;
  const auto& source = context.scope.source();
  const auto& dest = context.scope.dest();
  auto upload = dest.call([&]() -> Result<net::Request> {
    auto download = source.call(net::Request::get(source_url));
    if (!download) return fail(download.error());
    if (!net::is_success(download->status())) {
      auto refused = net::api_error(download->status(), download->text().value_or(""));
      refused.text = "Download failed: " + refused.text;
      return fail(std::move(refused));
    }
    const auto length = content_length(*download).value_or(job.source.size);
    return net::Request::put(dest_url)
        .header("Content-Type", "application/octet-stream")
        .stream_body(std::make_unique<KnownLengthBody>(std::move(*download), length));
  });
  if (!upload) return fail(upload.error());
  const int status = upload->status();
  if (net::is_success(status)) return {};
  return fail("Status " + std::to_string(status));
}

// An upload session fed range by range from the source; a session that did not end with the
// created item is deleted, so no half-written file is left to expire on the service. A session
// that cannot be deleted is a "Warning" of its own beside the file's failure.
Status session_copy(const CopyContext& context, const FileJob& job, const char* conflict) {
  auto session = context.scope.dest().send(
      net::Request::post(
          child_action_url(job.dest_folder_url, job.source.name, "createUploadSession"))
          .json_body({{"item", {{"@microsoft.graph.conflictBehavior", conflict}}}}));
  if (!session) return fail("Failed to create upload session");
  auto body = session->json();
  if (!body) return fail("Failed to parse upload session");
  if (!body->is_object() || !body->contains("uploadUrl") || !(*body)["uploadUrl"].is_string()) {
    return fail("No uploadUrl returned");
  }
  const auto upload_url = (*body)["uploadUrl"].get<std::string>();
  auto copied = graph::upload_in_chunks(
      context.scope.source(), source_content_url(context, job.source), upload_url, job.source.size);
  if (!copied) {
    if (auto abandoned = context.scope.abandon_upload_session(upload_url); !abandoned) {
      context.scope.log(
          k_file, job.source.name, engine::ItemStatus::warning,
          "The unfinished upload session could not be deleted: " + abandoned.error().text);
    }
    return copied;
  }
  return {};
}

}  // namespace

bool copy_file(const CopyContext& context, const FileJob& job) {
  const auto& name = job.source.name;
  context.scope.progress(50.0, "Copying Data", name);
  if (job.existing && job.existing->kind != EntryKind::file) {
    context.scope.log(k_file, name, engine::ItemStatus::failed,
                      "An item that is not a file has this name at the destination");
    return false;
  }
  if (job.existing && same_content(job.source, *job.existing)) {
    context.scope.log(k_file, name, engine::ItemStatus::skipped,
                      engine::skip_text(engine::SkipReason::same_content));
    return true;
  }
  // A file that is there but differs is replaced; a new one must not meet a name taken since.
  const char* conflict = job.existing ? "replace" : "fail";
  auto copied = job.source.size <= k_simple_upload_limit ? simple_copy(context, job, conflict)
                                                         : session_copy(context, job, conflict);
  if (!copied) {
    context.scope.log(k_file, name, engine::ItemStatus::failed, copied.error().text);
    return false;
  }
  context.scope.log(k_file, name, engine::ItemStatus::migrated);
  return true;
}

}  // namespace halvora::workloads::drive
