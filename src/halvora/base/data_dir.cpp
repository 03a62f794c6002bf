/*
 * Chooses the data directory from the environment, keeps it private to its user and locks it
 * against a second process. The directory must exist before the lock is tried, because the lock
 * file lies inside it and try_take does not create the directory. The lock lives exactly as long
 * as its open descriptor, which DataDirLock owns.
 */
#include "halvora/base/data_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace halvora::base {

namespace {

std::optional<std::string> non_empty_env(const char* name) {
  // A variable set to nothing counts as unset, so the search moves on to the next one.
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// A directory of this user that others may read or enter is narrowed to 0700, as a new one is
// made; one that belongs to someone else is left as it is.
void restrict_to_owner(const std::filesystem::path& dir) {
  struct stat status {};
  if (::stat(dir.c_str(), &status) != 0 || status.st_uid != ::geteuid()) return;
  const mode_t mode = status.st_mode & 07777;
  if ((mode & 077) == 0) return;
  // Only the owner's bits stay and none are added: 0755 becomes 0700, 0555 becomes 0500, and 02750
  // loses its set-group-ID bit as well.
  if (::chmod(dir.c_str(), mode & 0700) != 0) {
    std::cerr << "The data directory " << dir.string() << " is open to other users (mode 0"
              << std::oct << mode << std::dec
              << ") and could not be narrowed: " << std::strerror(errno) << '\n';
    return;
  }
  std::cerr << "The data directory " << dir.string() << " was open to other users (mode 0"
            << std::oct << mode << std::dec << "); it is now the owner's alone (mode 0" << std::oct
            << (mode & 0700) << std::dec << ").\n";
}

}  // namespace

std::optional<std::filesystem::path> resolve_data_dir() {
  if (auto forced = non_empty_env("HALVORA_DATA_DIR")) return std::filesystem::path(*forced);
  if (auto xdg = non_empty_env("XDG_DATA_HOME")) {
    return std::filesystem::path(*xdg) / k_app_identifier;
  }
  if (auto home = non_empty_env("HOME")) {
    return std::filesystem::path(*home) / ".local" / "share" / k_app_identifier;
  }
  return std::nullopt;
}

Status create_data_dir(const std::filesystem::path& dir) {
  std::error_code error;
  if (std::filesystem::is_directory(dir, error)) {
    if (dir != std::filesystem::path(".")) restrict_to_owner(dir);
    return {};
  }
  const auto parent = dir.parent_path();
  // An error here is not examined, because the mkdir below then fails and reports the cause.
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  // EEXIST is accepted since another process may have made the directory meanwhile; the test below
  // catches a plain file of that name.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + dir.string() + ": " + std::strerror(errno));
  }
  if (!std::filesystem::is_directory(dir, error)) return fail(dir.string() + " is not a directory");
  return {};
}

DataDirLock DataDirLock::try_take(const std::filesystem::path& dir) {
  const auto path = dir / k_data_dir_lock_name;
  // O_NOFOLLOW refuses a symbolic link in the lock file's place, and O_CLOEXEC keeps a program
  // started from this process from holding the lock on.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return {Outcome::not_possible, -1,
            "cannot open " + path.string() + ": " + std::strerror(errno)};
  }
  // The descriptor stays open on success because closing it would release the lock. The file's
  // mere existence means nothing, so one left by an earlier run does not block.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {Outcome::held, fd, {}};
  const int error = errno;
  ::close(fd);
  // Only this error means that someone else has the lock; others, such as a file system without
  // locks, make it impossible.
  if (error == EWOULDBLOCK) {
    return {Outcome::held_elsewhere, -1, "another process holds " + path.string()};
  }
  return {Outcome::not_possible, -1, "cannot lock " + path.string() + ": " + std::strerror(error)};
}

DataDirLock::DataDirLock(DataDirLock&& other) noexcept
    : m_outcome(other.m_outcome), m_fd(other.m_fd), m_problem(std::move(other.m_problem)) {
  // Without this the moved-from object would close the descriptor and drop the lock its new owner
  // relies on.
  other.m_fd = -1;
}

DataDirLock::~DataDirLock() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace halvora::base
