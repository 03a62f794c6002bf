/*
 * Appends text to a temporary file through a raw descriptor and later copies the whole of it to a
 * stream. m_size counts the bytes written and bounds the copy, which reads by offset, so more text
 * can be appended after a copy.
 */
#include "halvora/app/spool_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace halvora::app {

namespace {

std::string error_text(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

Result<SpoolFile> SpoolFile::create() {
  std::error_code no_temp;
  auto dir = std::filesystem::temp_directory_path(no_temp);
  if (no_temp) dir = "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = (dir / "halvora-spool-XXXXXX").string();
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(error_text("cannot make a temporary file in " + dir.string(), errno));
    ::unlink(name.c_str());
  }
  return SpoolFile(fd);
}

SpoolFile::SpoolFile(SpoolFile&& other) noexcept : m_fd(other.m_fd), m_size(other.m_size) {
  // With -1 here the moved-from object's destructor closes nothing, and the descriptor is closed
  // once.
  other.m_fd = -1;
}

SpoolFile::~SpoolFile() {
  if (m_fd >= 0) ::close(m_fd);
}

Status SpoolFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(error_text("cannot write a temporary file", errno));
    // write may take fewer bytes than asked; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
    m_size += static_cast<std::uint64_t>(written);
  }
  return {};
}

bool SpoolFile::copy_to(std::ostream& out) const {
  std::array<char, 1u << 16> chunk{};
  for (std::uint64_t offset = 0; offset < m_size;) {
    // pread leaves the file position alone, so append still writes at the end.
    const ssize_t got = ::pread(m_fd, chunk.data(), chunk.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ends before m_size bytes, which counts as a failure.
    if (got <= 0) return false;
    out.write(chunk.data(), got);
    if (!out) return false;
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace halvora::app
