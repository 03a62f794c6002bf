/*
 * Starts child processes with fork and execve, feeds and drains their standard streams, and reaps
 * them. Both ways of starting locate the executable, spawn it and enter its pid in a shared
 * registry under one lock. A started child is then served by two reader threads, one for output
 * lines and one for the tail of standard error, while a run to the end reads the output on the
 * calling thread. Reaping comes after the readers have finished. The registry is shared by the
 * launcher and its child handles, so a handle still works after the launcher is gone.
 */
#include "halvora/base/posix_process_launcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace halvora::base {

// The children that have not been reaped yet. A pid leaves the set before it is reaped, so a kill
// never reaches a pid that the system may already have given to another process.
struct PosixProcessLauncher::Registry {
  // Guards `live`, and is also held across a whole spawn, so a kill waits until the new pid is
  // entered.
  std::mutex mutex;
  std::set<pid_t> live;

  void kill_one(pid_t pid) {
    std::lock_guard lock(mutex);
    if (live.contains(pid)) kill_group(pid);
  }
  void kill_all() {
    std::lock_guard lock(mutex);
    for (pid_t pid : live) kill_group(pid);
  }
  // Waits for the child to end, takes it out of the set, then reaps it.
  ExitStatus reap(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child as a zombie, so its pid stays reserved while it is taken out
    // of the set. The waitpid below then frees the pid; erasing after that call would let a kill
    // hit a reused number.
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
      std::lock_guard lock(mutex);
      live.erase(pid);
    }
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(raw)) return {ExitStatus::Kind::signalled, WTERMSIG(raw)};
    return {ExitStatus::Kind::exited, WEXITSTATUS(raw)};
  }

 private:
  // The negative pid addresses the process group; the second call reaches the child itself even if
  // it has left that group.
  static void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
};

namespace {

using Registry = PosixProcessLauncher::Registry;

// Sole owner of a descriptor, closed on destruction; -1 means that it holds none.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // The exchange runs before the reset, so moving an object onto itself keeps its descriptor
    // open.
    reset(std::exchange(other.m_fd, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return m_fd; }
  void reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

std::string system_error(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

struct Spawned {
  pid_t pid = -1;
  Fd stdin_socket;  // a socket rather than a pipe: writes to a child that is gone cannot raise
                    // SIGPIPE
  Fd stdout_pipe;
  Fd stderr_pipe;
};

// Reads a descriptor to its end, handing each chunk to `on_chunk`.
void read_to_end(int fd, const std::function<void(std::string_view)>& on_chunk) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // A chunk is whatever one read returned, so it may end in the middle of a line; the view is
      // valid only during the call.
      on_chunk(std::string_view(buffer, static_cast<std::size_t>(n)));
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

constexpr std::size_t k_stderr_tail = 4096;

// The last 4 KiB of a child's standard error, read on a thread of its own.
class StderrTail {
 public:
  void start(Fd fd) {
    // The thread owns the descriptor but points back to this object, so the object must stay in
    // place and be joined before it is destroyed.
    m_reader = std::thread([this, fd = std::move(fd)] {
      read_to_end(fd.get(), [this](std::string_view chunk) {
        std::lock_guard lock(m_mutex);
        m_text.append(chunk);
        // With 4000 bytes held and 500 arriving, the text grows to 4500 and loses its first 404.
        if (m_text.size() > k_stderr_tail) m_text.erase(0, m_text.size() - k_stderr_tail);
      });
    });
  }
  void join() {
    if (m_reader.joinable()) m_reader.join();
  }
  std::string text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
  }

 private:
  mutable std::mutex m_mutex;
  std::string m_text;
  std::thread m_reader;
};

// Cuts a byte stream into lines, dropping "\n" and a "\r" before it.
class LineSplitter {
 public:
  explicit LineSplitter(ProcessLauncher::LineHandler on_line) : m_on_line(std::move(on_line)) {}
  // A line may span chunks: "ab\r" waits in `m_pending`, and a following "\ncd" delivers "ab" and
  // keeps "cd".
  void feed(std::string_view chunk) {
    for (;;) {
      const auto end = chunk.find('\n');
      if (end == std::string_view::npos) break;
      m_pending.append(chunk.substr(0, end));
      deliver();
      chunk.remove_prefix(end + 1);
    }
    m_pending.append(chunk);
  }
  void finish() {
    // Output that ends with a line break leaves nothing pending, so no extra empty line is
    // delivered; empty lines within the output are.
    if (!m_pending.empty()) deliver();
  }

 private:
  void deliver() {
    if (!m_pending.empty() && m_pending.back() == '\r') m_pending.pop_back();
    // The handler gets a view of the buffer that is cleared next, so it must copy what it wants to
    // keep.
    m_on_line(m_pending);
    m_pending.clear();
  }
  ProcessLauncher::LineHandler m_on_line;
  std::string m_pending;
};

Result<std::filesystem::path> locate(const std::filesystem::path& directory,
                                     std::string_view name) {
  // Refusing a slash and the dot names keeps the lookup to direct entries of `directory`.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return fail("not an executable name: " + std::string(name));
  }
  auto path = directory / std::string(name);
  if (::access(path.c_str(), X_OK) != 0) {
    return fail("executable " + std::string(name) + " not found beside the application (" +
                path.string() + ")");
  }
  return path;
}

// The application's environment with `overrides` set.
std::vector<std::string> child_environment(const Environment& overrides) {
  std::vector<std::string> entries;
  for (char** at = environ; *at != nullptr; ++at) {
    const std::string_view entry = *at;
    const auto name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // An inherited variable named in the overrides is left out here and appended below, so `A=1`
    // with an override of A to 2 gives just `A=2`.
    for (const auto& [key, value] : overrides) replaced = replaced || key == name;
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [key, value] : overrides) entries.push_back(key + "=" + value);
  return entries;
}

// Returns only once the child has either replaced itself with the program or failed to. The caller
// holds the registry lock and enters the pid afterwards.
Result<Spawned> spawn(const std::filesystem::path& path, const std::vector<std::string>& args,
                      const Environment& environment) {
  int stdin_pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stdin_pair) != 0) {
    return fail(system_error("cannot create the child's input", errno));
  }
  // Each pair is wrapped as soon as it exists, so an early return closes it. Close-on-exec keeps
  // these descriptors out of programs executed elsewhere in the process; the dup2 copies in the
  // child do not inherit that flag.
  Fd stdin_parent(stdin_pair[0]), stdin_child(stdin_pair[1]);
  int out_pipe[2], err_pipe[2], exec_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(system_error("cannot create a pipe", errno));
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(system_error("cannot create a pipe", errno));
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) return fail(system_error("cannot create a pipe", errno));
  Fd exec_read(exec_pipe[0]), exec_write(exec_pipe[1]);

  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  const std::string program = path.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> env_entries = child_environment(environment);
  std::vector<char*> envp;
  for (const auto& entry : env_entries) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) return fail(system_error("cannot start " + program, errno));
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would ever come, so a changed
    // parent pid ends the child here.
    if (::getppid() != parent) ::_exit(127);
    // The signal mask and ignored signals survive execve, so both are reset lest the program
    // inherit the starting thread's settings.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(stdin_child.get(), STDIN_FILENO);
    ::dup2(out_write.get(), STDOUT_FILENO);
    ::dup2(err_write.get(), STDERR_FILENO);
    // Closes everything above standard error except the exec pipe, which must stay open to report
    // a failed execve.
    const int keep = exec_write.get();
    for (int fd = 3; fd < keep; ++fd) ::close(fd);
    ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
    ::execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails; errno is saved before another call can change it.
    const int error = errno;
    [[maybe_unused]] auto written = ::write(keep, &error, sizeof error);
    ::_exit(127);
  }
  // The parent must drop its copies of the child's ends. Otherwise the read below would never see
  // the end of the exec pipe, and the output readers would wait forever after the child has gone.
  exec_write.reset();
  stdin_child.reset();
  out_write.reset();
  err_write.reset();
  int exec_error = 0;
  ssize_t got = 0;
  // A successful execve closes the pipe, so the read gives 0 bytes; a failed one delivers the
  // child's errno.
  while ((got = ::read(exec_read.get(), &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  if (got > 0) {
    // This child was never entered in the registry, so it is reaped directly.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail(system_error("cannot start " + program, exec_error));
  }
  return Spawned{pid, std::move(stdin_parent), std::move(out_read), std::move(err_read)};
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(Spawned spawned, std::shared_ptr<Registry> registry,
             ProcessLauncher::LineHandler on_line)
      : m_pid(spawned.pid),
        m_stdin(std::move(spawned.stdin_socket)),
        m_registry(std::move(registry)) {
    m_stderr.start(std::move(spawned.stderr_pipe));
    m_reader = std::thread([fd = std::move(spawned.stdout_pipe), on_line = std::move(on_line)] {
      LineSplitter lines(on_line);
      read_to_end(fd.get(), [&](std::string_view chunk) { lines.feed(chunk); });
      lines.finish();
    });
  }
  // A handle that was never waited for kills its child and then waits, which also joins the reader
  // threads; destroying a joinable thread would terminate the application.
  ~PosixChild() override {
    if (!m_status) {
      m_registry->kill_one(m_pid);
      wait();
    }
  }

  Status write_stdin(std::string_view bytes) override {
    // Held for the whole message, so concurrent writers do not interleave even when `send` takes
    // only part: 4 of 10 bytes sent leaves 6 for the next round.
    std::lock_guard lock(m_stdin_mutex);
    while (!bytes.empty()) {
      if (m_stdin.get() < 0) return fail("the child's input is closed");
      const ssize_t n = ::send(m_stdin.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(system_error("cannot write to the child's input", errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  // Only sends the kill; the pid stays registered until `wait` reaps it, and after that this does
  // nothing.
  void end() override { m_registry->kill_one(m_pid); }

  std::string stderr_tail() const override { return m_stderr.text(); }

  void close_stdin() override {
    // Waits for a write in progress, so the descriptor is not closed under it.
    std::lock_guard lock(m_stdin_mutex);
    m_stdin.reset();
  }

  ExitStatus wait() override {
    // Later callers get the stored status. The line handler must not call this, because it runs on
    // the thread joined here.
    std::lock_guard lock(m_wait_mutex);
    if (!m_status) {
      // The readers end when the last holder of each pipe closes it, which may be a descendant of
      // the child. The pid is still registered meanwhile, so `end` can break the wait.
      if (m_reader.joinable()) m_reader.join();
      m_stderr.join();
      m_status = m_registry->reap(m_pid);
      close_stdin();
    }
    return *m_status;
  }

 private:
  pid_t m_pid;
  std::mutex m_stdin_mutex;
  Fd m_stdin;
  std::shared_ptr<Registry> m_registry;
  std::thread m_reader;
  StderrTail m_stderr;
  std::mutex m_wait_mutex;
  std::optional<ExitStatus> m_status;
};

}  // namespace

std::filesystem::path executable_directory() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Falls back to the working directory when the link cannot be read.
  if (error) return std::filesystem::current_path(error);
  return self.parent_path();
}

PosixProcessLauncher::PosixProcessLauncher(std::filesystem::path directory)
    : m_directory(std::move(directory)), m_registry(std::make_shared<Registry>()) {}

// Kills without waiting; reaping stays with whoever holds the child.
PosixProcessLauncher::~PosixProcessLauncher() { end_all(); }

std::string describe(const ExitStatus& status) {
  return status.kind == ExitStatus::Kind::signalled ? "signal " + std::to_string(status.value)
                                                    : "exit code " + std::to_string(status.value);
}

Result<std::unique_ptr<ChildProcess>> PosixProcessLauncher::start(
    std::string_view name, const std::vector<std::string>& args, LineHandler on_line,
    const Environment& environment) {
  auto path = locate(m_directory, name);
  if (!path) return fail(path.error());
  std::lock_guard lock(m_registry->mutex);  // end_all cannot miss a child that is being started
  auto spawned = spawn(*path, args, environment);
  if (!spawned) return fail(spawned.error());
  m_registry->live.insert(spawned->pid);
  return std::make_unique<PosixChild>(std::move(*spawned), m_registry, std::move(on_line));
}

Result<ProcessOutput> PosixProcessLauncher::run_to_end(std::string_view name,
                                                       const std::vector<std::string>& args,
                                                       const Environment& environment) {
  auto path = locate(m_directory, name);
  if (!path) return fail(path.error());
  Result<Spawned> spawned;
  {
    // The lock covers only the start: `reap` takes the same mutex later, and `end_all` must be
    // able to kill the child while it runs.
    std::lock_guard lock(m_registry->mutex);
    spawned = spawn(*path, args, environment);
    if (!spawned) return fail(spawned.error());
    m_registry->live.insert(spawned->pid);
  }
  // Nothing will be written, so the child sees the end of its input at once.
  spawned->stdin_socket.reset();
  ProcessOutput output;
  StderrTail errors;
  // Standard error is drained on its own thread while this one reads the output; read in turn, a
  // full pipe could block the child and this call with it.
  errors.start(std::move(spawned->stderr_pipe));
  read_to_end(spawned->stdout_pipe.get(),
              [&](std::string_view chunk) { output.stdout_text.append(chunk); });
  errors.join();
  output.stderr_tail = errors.text();
  output.status = m_registry->reap(spawned->pid);
  return output;
}

void PosixProcessLauncher::end_all() { m_registry->kill_all(); }

}  // namespace halvora::base
