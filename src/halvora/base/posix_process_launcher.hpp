#pragma once

#include <filesystem>
#include <memory>

#include "halvora/base/process_launcher.hpp"

namespace halvora::base {

// The directory of the running executable (read from /proc/self/exe), whatever the working
// directory is.
std::filesystem::path executable_directory();

// Starts executables found by name in one directory (by default the running executable's own).
// Each child runs in a process group of its own and is killed with its group by `end_all`, by the
// launcher's destructor, and by the kernel when the thread that started it ends (so a crash of the
// application never leaves a sidecar running with the tokens it was given). Start children from
// threads that outlive them: the task pool's threads do.
class PosixProcessLauncher final : public ProcessLauncher {
 public:
  explicit PosixProcessLauncher(std::filesystem::path directory = executable_directory());
  ~PosixProcessLauncher() override;
  PosixProcessLauncher(const PosixProcessLauncher&) = delete;
  PosixProcessLauncher& operator=(const PosixProcessLauncher&) = delete;

  Result<std::unique_ptr<ChildProcess>> start(std::string_view name,
                                              const std::vector<std::string>& args,
                                              LineHandler on_line,
                                              const Environment& environment = {}) override;
  Result<ProcessOutput> run_to_end(std::string_view name, const std::vector<std::string>& args,
                                   const Environment& environment = {}) override;
  void end_all() override;

  struct Registry;

 private:
  std::filesystem::path m_directory;
  std::shared_ptr<Registry> m_registry;
};

}  // namespace halvora::base
