#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
  // Ends the child (and its own children) now; `wait` then gives the signal.
  virtual void end() = 0;
  // The last 4 KiB that the child wrote on its standard error so far.
  virtual std::string stderr_tail() const = 0;
};

// What a child run to its end wrote on its standard output, and how it ended.
struct ProcessOutput {
  std::string stdout_text;
  std::string stderr_tail;  // the last 4 KiB of its standard error
  ExitStatus status;
};

// Variables set in a child's environment on top of the application's own.
using Environment = std::vector<std::pair<std::string, std::string>>;

// How a child ended, as a short text: "exit code 3", "signal 9".
std::string describe(const ExitStatus& status);

// Starts the executables delivered with the application (the sidecar "Quorvel") by name.
// The last 4 KiB of a child's standard error are kept for its owner. Every child ends when the
// launcher ends them (`end_all`), when the launcher dies, or when the application dies.
class ProcessLauncher {
 public:
  // Called on a reader thread with each line of standard output, without its line break; a last
  // line without a break is delivered at the end of the output.
  using LineHandler = std::function<void(std::string_view line)>;

  virtual ~ProcessLauncher() = default;

  virtual Result<std::unique_ptr<ChildProcess>> start(std::string_view name,
                                                      const std::vector<std::string>& args,
                                                      LineHandler on_line,
                                                      const Environment& environment = {}) = 0;

  // Runs the child to its end and gathers its whole standard output.
  virtual Result<ProcessOutput> run_to_end(std::string_view name,
                                           const std::vector<std::string>& args,
                                           const Environment& environment = {}) = 0;

  // Ends every child that still runs.
  virtual void end_all() = 0;
};

}  // namespace halvora::base
