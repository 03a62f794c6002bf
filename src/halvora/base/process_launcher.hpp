#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/result.hpp"

namespace halvora::base {

// How a child process ended: its exit code, or the number of the signal that ended it.
struct ExitStatus {
  enum class Kind { exited, signalled };
  Kind kind = Kind::exited;
  int value = 0;
};

// A child started with its output delivered line by line. The owner waits for it; a child whose
// handle is dropped while it runs is ended and reaped.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Writes to the child's standard input; fails once the child no longer reads it.
  virtual Status write_stdin(std::string_view bytes) = 0;
  // Closes the child's standard input, so that it sees the end of its input.
  virtual void close_stdin() = 0;
  // Blocks until the child has ended and every line of its output has been delivered.
  virtual ExitStatus wait() = 0;
};

// What a child run to its end wrote on its standard output, and how it ended.
struct ProcessOutput {
  std::string stdout_text;
  ExitStatus status;
};

// Starts the executables delivered beside the application (the sidecar "Quorvel") by name.
// Standard error is passed through to the application's own. Every child ends when the launcher
// ends them (`end_all`), when the launcher dies, or when the application dies.
class ProcessLauncher {
 public:
  // Called on a reader thread with each line of standard output, without its line break; a last
  // line without a break is delivered at the end of the output.
  using LineHandler = std::function<void(std::string_view line)>;

  virtual ~ProcessLauncher() = default;

  virtual Result<std::unique_ptr<ChildProcess>> start(std::string_view name,
                                                      const std::vector<std::string>& args,
                                                      LineHandler on_line) = 0;

  // Runs the child to its end and gathers its whole standard output.
  virtual Result<ProcessOutput> run_to_end(std::string_view name,
                                           const std::vector<std::string>& args) = 0;

  // Ends every child that still runs.
  virtual void end_all() = 0;
};

}  // namespace halvora::base
