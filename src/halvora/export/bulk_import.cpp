// The background work of import_powerbi_reports: each file posted to the destination's imports
// as multipart/form-data, streamed from the disk, and the import followed until the service says
// how it ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

#include "halvora/base/json_args.hpp"
#include "halvora/base/uuid.hpp"
#include "halvora/export/bulk_task.hpp"
#include "halvora/export/file_output.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/net/body_text.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/net/url.hpp"

namespace halvora::exports {

namespace {

constexpr std::string_view k_item_type = "Power BI Import";
// Slept before each poll, so 300 polls make 600 seconds of waiting; the time of the requests
// themselves comes on top.
constexpr std::chrono::seconds k_poll_interval{2};
constexpr int k_max_polls = 300;  // ten minutes of publishing

// The two names of a path: the stem (the dataset's display name) and the file name (the
// upload's); both empty when the path names no file, such as one ending in "..".
struct FileNames {
  std::string stem;
  std::string file_name;
};

// "/data/Sales.2024.pbix" gives the stem "Sales.2024" and the file name "Sales.2024.pbix": the
// last extension alone is cut. A path that ends in a slash has an empty file name and gives two
// empty names.
FileNames names_of(const std::string& path_text) {
  const std::filesystem::path path(path_text);
  const auto file_name = path.filename();
  if (file_name.empty() || file_name == "." || file_name == "..") return {};
  return {path.stem().string(), file_name.string()};
}

// One file as the only part of a multipart/form-data body, read from the disk as it is sent.
class MultipartFile final : public net::BodySource {
 public:
  // Takes over the descriptor, which the destructor closes; copying is deleted because two objects
  // would close the same one. `size` is the length the file had when it was opened, and the rest
  // of the class holds to it.
  MultipartFile(int fd, std::uint64_t size, std::string head, std::string tail)
      : m_fd(fd), m_file_size(size), m_head(std::move(head)), m_tail(std::move(tail)) {}
  ~MultipartFile() override { ::close(m_fd); }
  MultipartFile(const MultipartFile&) = delete;
  MultipartFile& operator=(const MultipartFile&) = delete;

  // The exact number of bytes that read() hands out before its end: with a head of 150, a file of
  // 1000 and a tail of 50, 1200.
  std::optional<std::uint64_t> size() const override {
    return m_head.size() + m_file_size + m_tail.size();
  }

  // Hands out head, file and tail in that order, each call from one part alone, so a count smaller
  // than the buffer is normal. Once the tail is used up, copy_from returns 0, which marks the end.
  // An empty file goes straight from head to tail.
  Result<std::size_t> read(std::span<char> into) override {
    if (m_head_at < m_head.size()) return copy_from(m_head, m_head_at, into);
    if (m_file_read < m_file_size) {
      // Capped at what is left of the announced size, so bytes appended to the file meanwhile are
      // not sent. A file of 10000 bytes read into a buffer of 8192 takes 8192, then 1808.
      const auto wanted = std::min<std::uint64_t>(into.size(), m_file_size - m_file_read);
      ssize_t got = 0;
      // A signal can interrupt the read before any byte has arrived; that is no failure, so it is
      // tried again.
      do {
        got = ::read(m_fd, into.data(), wanted);
      } while (got < 0 && errno == EINTR);
      if (got < 0) return fail(os_error_text(errno));
      // End of file before the announced size: going on to the tail would give a body shorter than
      // size() has promised.
      if (got == 0) return fail("The file became shorter while it was being sent");
      m_file_read += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
    return copy_from(m_tail, m_tail_at, into);
  }

 private:
  // Copies what fits and moves the caller's position `at` forward, so the next call resumes there.
  static std::size_t copy_from(const std::string& part, std::size_t& at, std::span<char> into) {
    const auto copied = std::min(into.size(), part.size() - at);
    std::memcpy(into.data(), part.data() + at, copied);
    at += copied;
    return copied;
  }

  int m_fd;
  std::uint64_t m_file_size;
  std::uint64_t m_file_read = 0;
  std::string m_head;
  std::string m_tail;
  std::size_t m_head_at = 0;
  std::size_t m_tail_at = 0;
};

// A quoted value of a Content-Disposition parameter (RFC 7578): quotes and backslashes escaped,
// line breaks dropped.
std::string quoted_parameter(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // The backslash goes in ahead of the character it escapes: a"b.pbix becomes "a\"b.pbix", outer
    // quotes included.
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out + "\"";
}

// The upload request of `path`, opened anew for each attempt.
Result<net::Request> upload_request(const std::string& url, const std::string& path,
                                    const std::string& file_name, const std::string& boundary) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  struct stat status {};
  // Opening a directory for reading succeeds on POSIX systems and only reading from it fails, so
  // it is refused here, before a request is made.
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    // Kept before close(), which may change errno. `status` starts zeroed, so after a failed fstat
    // it does not look like a directory and errno is the one taken.
    const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
    ::close(fd);
    return fail(os_error_text(error));
  }
  // From here the body owns the descriptor. The empty line in the head ends the part's headers,
  // and the line break that opens the tail belongs to the delimiter, not to the file's content.
  auto body = std::make_unique<MultipartFile>(
      fd, static_cast<std::uint64_t>(status.st_size),
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=" +
          quoted_parameter(file_name) + "\r\nContent-Type: application/octet-stream\r\n\r\n",
      "\r\n--" + boundary + "--\r\n");
  return std::move(net::Request::post(url)
                       .header("Content-Type", "multipart/form-data; boundary=" + boundary)
                       .stream_body(std::move(body)));
}

// The entry of an accepted import: its state polled every two seconds until it has ended, for
// ten minutes at most.
ItemOutcome follow_import(BulkTask& task, const std::string& id) {
  // Any failed poll ends the following as a failure, while a state other than the two final ones,
  // or none at all, leads to another poll. Running out of polls and being stopped both end in the
  // warning, as the import may still succeed at the service.
  const auto url =
      task.settings().powerbi_url + "/v1.0/myorg/imports/" + net::encode_path_segment(id);
  for (int poll = 0; poll < k_max_polls && !task.stopping(); ++poll) {
    task.sleeper().sleep_for(k_poll_interval);
    auto response =
        task.powerbi().call([&]() -> Result<net::Request> { return net::Request::get(url); });
    if (!response) return {engine::ItemStatus::failed, response.error().text};
    if (!net::is_success(response->status())) {
      return {engine::ItemStatus::failed, graph::refusal(*response).text};
    }
    auto import = response->json();
    if (!import) return {engine::ItemStatus::failed, import.error().text};
    const auto state = base::string_member(*import, "importState");
    if (state == "Succeeded") return {engine::ItemStatus::migrated, std::nullopt};
    if (state == "Failed") return {engine::ItemStatus::failed, "Import failed"};
  }
  return {engine::ItemStatus::warning, "Import still publishing"};
}

// Uploads one file and turns the answer into its entry: a refusal is a failure with the body's
// text, an acceptance is followed by its id.
ItemOutcome import_file(BulkTask& task, const std::string& path, const FileNames& names) {
  const auto url = task.settings().powerbi_url + "/v1.0/myorg/imports?datasetDisplayName=" +
                   net::encode_path_segment(names.stem) + "&nameConflict=CreateOrOverwrite";
  // The receiver splits the body at this text, so it must not occur in the file; a fresh UUID
  // makes that practically certain.
  const auto boundary = "halvora-" + base::new_uuid_v4();
  // The request is built inside the callback because a MultipartFile only reads forwards: a
  // repeated attempt needs a new one that starts at the head.
  auto response =
      task.powerbi().call([&] { return upload_request(url, path, names.file_name, boundary); });
  if (!response) return {engine::ItemStatus::failed, response.error().text};
  if (!net::is_success(response->status())) {
    const auto content_type = response->header("Content-Type").value_or("");
    auto body = response->bytes();
    return {engine::ItemStatus::failed,
            body ? net::decode_body_text(*body, content_type) : std::string()};
  }
  auto accepted = response->json();
  const auto id = accepted ? base::string_member(*accepted, "id") : std::nullopt;
  // The upload itself was accepted, so an answer without a readable id is a warning and not a
  // failure.
  if (!id) return {engine::ItemStatus::warning, "Import accepted without an import id to follow"};
  return follow_import(task, *id);
}

}  // namespace

void run_bulk_import(BulkTask& task, const std::vector<std::string>& file_paths) {
  const auto count = file_paths.size();
  std::size_t i = 0;
  for (; i < count && !task.stopping(); ++i) {
    const auto names = names_of(file_paths[i]);
    task.progress(static_cast<double>(i) / static_cast<double>(count) * 100.0,
                  "Importing: " + names.stem, names.stem);
    const auto [status, error] = import_file(task, file_paths[i], names);
    task.log(k_item_type, names.stem, status, error);
  }
  // The names are derived again from the paths, so a skipped file appears under the same stem it
  // would have had if reached.
  for (auto rest = i; rest < count; ++rest) {
    task.log_not_reached(k_item_type, names_of(file_paths[rest]).stem);
  }
  if (i == count) task.progress(100.0, "Completed", "Done");
  task.complete(i == count ? TaskEnd::every_item : TaskEnd::stopped);
}

}  // namespace halvora::exports
