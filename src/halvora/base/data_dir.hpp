#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "halvora/base/result.hpp"

namespace halvora::base {

inline constexpr const char* k_app_identifier = "com.talmaris.r2edaduvidod";
inline constexpr const char* k_data_dir_lock_name = "halvora.lock";

// The application's data directory: HALVORA_DATA_DIR when set, else
// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>. Nothing when none of these can
// be resolved. The directory is not created here.
std::optional<std::filesystem::path> resolve_data_dir();

// Creates the data directory when it is missing: its missing parents as usual, the directory
// itself 0700, since its files hold addresses, subjects, file names and the tenants' delta links.
// An existing directory that this user owns and others may read or enter is narrowed to the
// owner's bits alone, with one line on standard error that says so; one of another owner, and the
// working directory "." (the fallback when no data directory can be resolved), keep their mode.
Status create_data_dir(const std::filesystem::path& dir);

// One process holds the data directory: an advisory lock on <dir>/halvora.lock, kept until this
// object ends or the process does. A second instance would otherwise rewrite the report list and
// the delta links with only what it knows itself.
class DataDirLock {
 public:
  enum class Outcome {
    held,            // this process holds the directory
    held_elsewhere,  // another process holds it
    not_possible,    // the lock file cannot be opened (no directory, no permission): nothing
                     // can be saved there either
  };

  // Takes the lock without waiting. Creates the lock file (0600) when it is missing and changes
  // nothing when another process holds it.
  static DataDirLock try_take(const std::filesystem::path& dir);

  DataDirLock(DataDirLock&& other) noexcept;
  DataDirLock& operator=(DataDirLock&&) = delete;
  ~DataDirLock();

  Outcome outcome() const { return m_outcome; }
  // What stood in the way, when the lock is not held.
  const std::string& problem() const { return m_problem; }

 private:
  DataDirLock(Outcome outcome, int fd, std::string problem)
      : m_outcome(outcome), m_fd(fd), m_problem(std::move(problem)) {}

  Outcome m_outcome;
  int m_fd;
  std::string m_problem;
};

}  // namespace halvora::base
