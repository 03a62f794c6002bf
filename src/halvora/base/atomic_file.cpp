/*
 * Replaces, extends, removes and reads files so that a crash does not cost the data already saved.
 * A replacement runs in a fixed order: create a temporary file, let the caller stream into it,
 * flush it to the disk, rename it, then flush the directory. Appends and removals act on the file
 * itself. The writer and the later sweep of leftovers share one pattern for temporary names, so a
 * change to it must suit both.
 */
#include "halvora/base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "halvora/base/time_text.hpp"
#include "halvora/base/uuid.hpp"

namespace halvora::base {

namespace {

std::string system_error_text(int error) { return std::strerror(error); }

constexpr std::string_view k_temporary_mark = ".tmp-";
constexpr std::size_t k_temporary_tag_length = 8;

// "<name>.tmp-<8 hex digits>" beside the file it will replace.
std::filesystem::path temporary_for(const std::filesystem::path& path) {
  // The same folder also means the same file system as a rule, which rename needs to replace the
  // old file in one step.
  return path.parent_path() / (path.filename().string() + std::string(k_temporary_mark) +
                               new_uuid_v4().substr(0, k_temporary_tag_length));
}

bool is_temporary_name(std::string_view name) {
  // The last mark counts, since the file's own name may contain one: "a.tmp-b.tmp-0123abcd" is
  // judged by "0123abcd". A mark at position 0 is refused because no file name stands before it.
  const auto mark = name.rfind(k_temporary_mark);
  if (mark == std::string_view::npos || mark == 0) return false;
  const auto tag = name.substr(mark + k_temporary_mark.size());
  return tag.size() == k_temporary_tag_length && std::ranges::all_of(tag, [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

// Flushes a written file's bytes to the disk before it replaces the old one.
bool sync_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A new, renamed or removed name is an entry of the directory, so it survives a power loss only
// once the directory is flushed too. This is best effort: callers do not learn of a failure.
void sync_directory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path,
                             const std::function<bool(std::ostream&)>& write) {
  const auto temp = temporary_for(path);
  {
    // Created 0600 before the stream opens it: the application's files hold addresses, subjects,
    // file names and delta links, which are nobody else's business.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL turns an existing file of the same name into an error, so another write's temporary
    // file is not overwritten.
    if (fd < 0) return fail("cannot create " + temp.string() + ": " + system_error_text(errno));
    ::close(fd);
    // Opening the existing file again keeps its 0600 mode; a file created by the stream would get
    // its mode from the umask.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot create " + temp.string() + ": " + system_error_text(errno));
    if (!write(out)) {
      out.close();
      std::filesystem::remove(temp);
      return fail("the content of " + path.string() + " could not be written");
    }
    // Bytes still in the stream's buffer can fail on their way out, for instance on a full disk,
    // so the state is tested again after the flush.
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temp);
      return fail("cannot write " + temp.string() + ": " + system_error_text(errno));
    }
  }
  // The stream closed with the block above, so its bytes have left the process. They must be on
  // the disk before the rename, or a crash could leave the final name on incomplete content.
  if (!sync_file(temp)) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return fail("cannot flush " + temp.string() + ": " + system_error_text(errno));
  }
  std::error_code error;
  std::filesystem::rename(temp, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return fail("cannot replace " + path.string() + ": " + error.message());
  }
  sync_directory(path.parent_path());
  return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  return write_file_atomically(path, [content](std::ostream& out) {
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(out);
  });
}

Status append_durably(const std::filesystem::path& path, std::string_view bytes) {
  bool created = false;
  // The first open does not create the file, so that `created` tells whether the directory needs a
  // flush as well. If another process creates the file between the two opens, O_EXCL makes this
  // append fail.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    created = fd >= 0;
  }
  if (fd < 0) return fail("cannot open " + path.string() + ": " + system_error_text(errno));
  struct stat status {};
  // The size before the append is the point a failed one is cut back to. That holds only while
  // nobody else appends to the file, as their bytes would be cut off too.
  if (::fstat(fd, &status) != 0) {
    // Kept before close, which may change errno.
    const int error = errno;
    ::close(fd);
    return fail("cannot read the size of " + path.string() + ": " + system_error_text(error));
  }
  std::size_t done = 0;
  int error = 0;
  // A write may take only part of the bytes, so the loop goes on from `done`. An interrupted call
  // is repeated, and one that writes nothing counts as EIO, which keeps the loop from spinning.
  while (done < bytes.size()) {
    const auto wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = wrote < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  // fdatasync also flushes the new file size, without which the appended bytes could not be read
  // back.
  if (error == 0 && ::fdatasync(fd) != 0) error = errno;
  if (error != 0) {
    // No torn tail stays behind for the next append to run into.
    (void)::ftruncate(fd, status.st_size);
    ::close(fd);
    return fail("cannot append to " + path.string() + ": " + system_error_text(error));
  }
  ::close(fd);
  if (created) sync_directory(path.parent_path());
  return {};
}

Status remove_durably(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  if (error) return fail("cannot remove " + path.string() + ": " + error.message());
  sync_directory(path.parent_path());
  return {};
}

std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> removed;
  std::error_code error;
  // A missing or unreadable directory ends the loop at once and gives an empty list.
  for (std::filesystem::directory_iterator entry(dir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!is_temporary_name(entry->path().filename().string())) continue;
    std::error_code ignored;
    // is_regular_file follows links, so a link to a regular file needs the second test to be left
    // alone.
    if (!entry->is_regular_file(ignored) || entry->is_symlink(ignored)) continue;
    if (std::filesystem::remove(entry->path(), ignored)) removed.push_back(entry->path());
  }
  return removed;
}

std::optional<std::filesystem::path> set_aside_unreadable(
    const std::filesystem::path& path, std::chrono::system_clock::time_point now) {
  auto target = path;
  target += ".unreadable-" + format_utc(now, "%Y%m%dT%H%M%SZ");
  std::error_code error;
  // Two files set aside within the same second would get the same name, and the rename would
  // replace the first; the random suffix keeps both.
  if (std::filesystem::exists(target, error)) target += "-" + new_uuid_v4().substr(0, 8);
  std::filesystem::rename(path, target, error);
  if (error) return std::nullopt;
  return target;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::error_code error;
  // Tested before opening, since opening a named pipe could wait for a writer.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  // An empty file sets the fail state of `content`, not of `in`, so it gives an empty string
  // rather than nothing.
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

std::optional<std::string> directory_write_problem(const std::filesystem::path& dir) {
  const std::filesystem::path where = dir.empty() ? std::filesystem::path(".") : dir;
  std::error_code error;
  if (!std::filesystem::is_directory(where, error)) return where.string() + " is not a directory";
  // Creating a file in a directory takes both write and search permission on it.
  if (::access(where.c_str(), W_OK | X_OK) != 0) {
    return "cannot write in " + where.string() + ": " + system_error_text(errno);
  }
  return std::nullopt;
}

}  // namespace halvora::base
