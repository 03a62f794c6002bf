/*
 * Writes export files through POSIX descriptors and reports operating system failures as values.
 * write_whole_file writes content already in memory straight to its target, while save_body
 * streams a response into a temporary file and renames it at the end. Both rely on write_all for
 * partial writes and on FileHandle to release the descriptor on early returns.
 */
#include "halvora/export/file_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace halvora::exports {

namespace {

// Closes its descriptor when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(int fd) : m_fd(fd) {}
  ~FileHandle() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd() const { return m_fd; }
  // Closes now; the error number of a failed close, else 0.
  int close() {
    const int result = ::close(m_fd);
    // Forgotten even when the close failed: Linux has released the number by then, and a second
    // close in the destructor could hit a descriptor opened since.
    m_fd = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int m_fd;
};

// Writes every byte, repeating interrupted and partial writes.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(os_error_text(errno));
    if (written == 0) return fail("failed to write whole buffer");
    // Keeps only the unwritten rest: if 4 of 10 bytes were taken, the next round offers the last
    // 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::string os_error_text(int code) {
  std::array<char, 256> buffer{};
  // The GNU strerror_r returns the message and may leave the buffer unused, so the returned
  // pointer is what gets read.
  return std::string(strerror_r(code, buffer.data(), buffer.size())) + " (os error " +
         std::to_string(code) + ")";
}

Status write_whole_file(const std::filesystem::path& path, std::string_view content) {
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.fd() < 0) return fail(os_error_text(errno));
  if (auto written = write_all(file.fd(), content); !written) return written;
  // Some file systems report a failed write only on close, and the destructor would drop that
  // error.
  if (const int error = file.close(); error != 0) return fail(os_error_text(error));
  return {};
}

std::expected<void, SaveError> save_body(net::Response& response,
                                         const std::filesystem::path& path) {
  // The temporary file sits in the target's folder because a rename cannot cross file systems. For
  // "/d/a.zip" the template is "/d/.a.zip.XXXXXX", whose X's mkostemp overwrites in place.
  std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX"));
  if (path.parent_path().empty()) temporary = "." + path.filename().string() + ".XXXXXX";
  FileHandle file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.fd() < 0) return std::unexpected(SaveError{SaveFailure::create, os_error_text(errno)});
  ::fchmod(file.fd(), 0644);
  // Set by the callback so that a failed write can be told from a body that broke off; both end
  // stream_to with an error.
  std::optional<SaveError> failed;
  auto streamed = response.stream_to([&](std::string_view piece) -> Status {
    if (auto written = write_all(file.fd(), piece); !written) {
      failed = SaveError{SaveFailure::write, written.error()};
      return fail(written.error());
    }
    return {};
  });
  if (!failed && !streamed) failed = SaveError{SaveFailure::read, streamed.error()};
  if (!failed) {
    // Closing comes before the rename, so a write error reported late still leaves the file at
    // `path` untouched.
    if (const int error = file.close(); error != 0) {
      failed = SaveError{SaveFailure::write, os_error_text(error)};
    } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
      failed = SaveError{SaveFailure::create, os_error_text(errno)};
    }
  }
  if (failed) {
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(*failed));
  }
  return {};
}

}  // namespace halvora::exports
