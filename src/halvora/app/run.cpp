#include "halvora/app/run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "halvora/app/app_context.hpp"
#include "halvora/app/dispatcher.hpp"
#include "halvora/app/event_hub.hpp"
#include "halvora/app/loopback_server.hpp"
#include "halvora/app/serve_shell.hpp"
#include "halvora/app/shell_operations.hpp"
#include "halvora/app/window_library.hpp"
#include "halvora/base/data_dir.hpp"
#include "halvora/base/posix_process_launcher.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/base/task_pool.hpp"
#include "halvora/base/uuid.hpp"
#include "halvora/registry/app_handle.hpp"
#include "halvora/registry/command_table.hpp"
#include "halvora/registry/setup_hook.hpp"

namespace halvora::app {

namespace {

constexpr std::size_t k_context_stack_bytes = 8u * 1024 * 1024;
constexpr int k_fatal_exit_code = 101;

enum class Mode { window, serve };

struct Options {
  Mode mode = Mode::window;
  bool print_launch_url = false;
};

constexpr const char* k_usage =
    "usage: halvora [--serve] [--print-launch-url]\n"
    "  --serve             serve the page to a browser instead of opening windows\n"
    "  --print-launch-url  also print the browser address when windows open\n";

std::string product_line() {
  return std::string(k_identity.product_name) + " " + std::string(k_identity.version);
}

[[noreturn]] void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(code);
}

[[noreturn]] void fatal(std::string_view text) {
  std::cerr << text << std::endl;
  end_process(k_fatal_exit_code);
}

// The context is built on a thread of its own with an 8 MiB stack, joined at once.
AppContext build_context_on_large_stack() {
  struct Job {
    std::optional<Result<AppContext>> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, k_context_stack_bytes);
  pthread_t thread;
  const int error = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Job*>(data)->context = build_app_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  if (!*job.context) {
    fatal("the application context failed during creation: " + job.context->error().text);
  }
  return std::move(**job.context);
}

// Carries the exit code from the thread that asks for the exit to the main thread.
class ExitLatch {
 public:
  void request(int code) {
    {
      std::lock_guard lock(m_mutex);
      if (!m_code) m_code = code;
    }
    m_requested.notify_all();
  }
  int wait() {
    std::unique_lock lock(m_mutex);
    m_requested.wait(lock, [this] { return m_code.has_value(); });
    return *m_code;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_requested;
  std::optional<int> m_code;
};

// The write end of the pipe through which the stop signals' handler wakes the watcher: a signal
// handler reaches nothing but such a global.
std::atomic<int> g_stop_signal_pipe{-1};
std::atomic<bool> g_stop_signalled{false};

extern "C" void on_stop_signal(int) {
  g_stop_signalled = true;
  const int pipe_end = g_stop_signal_pipe.load();
  const char byte = 1;
  if (pipe_end >= 0) (void)!::write(pipe_end, &byte, 1);
}

// Ctrl-C and SIGTERM are caught by a handler, not only blocked: threads that libraries start
// before `run` (a JavaScript engine's) do not block them, and the default action there would end
// the process at once, with reports unwritten. Gives the pipe's read end.
int catch_stop_signals() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  g_stop_signal_pipe = ends[1];
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  return ends[0];
}

// Ctrl-C and SIGTERM end the application the same way `exit_app` does, children included:
// reports written, and the exit code of a normal end. The watcher is the one thread of ours that
// takes the signals; the others keep them blocked.
void watch_stop_signals(const sigset_t& signals, int signal_pipe, registry::AppHandle& app) {
  std::thread([signals, signal_pipe, &app] {
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    // The flag decides, the pipe only wakes: a runtime that defers signal handlers (a
    // sanitiser's) runs the handler when this thread next leaves a call it watches, so the wait
    // also ends now and then to let it.
    pollfd wake{signal_pipe, POLLIN, 0};
    while (!g_stop_signalled.load()) (void)::poll(&wake, 1, 250);
    app.exit(0);
  }).detach();
}

}  // namespace

int run(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--serve") options.mode = Mode::serve;
    if (arg == "--print-launch-url") options.print_launch_url = true;
    if (arg == "--help") {
      std::cout << k_usage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << product_line() << '\n';
      return 0;
    }
  }

  // Before any thread of ours starts, so that every one inherits it: the stop signals are taken
  // by one watcher thread, and a write to a closed connection never raises SIGPIPE.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  const int stop_signal_pipe = catch_stop_signals();
  signal(SIGPIPE, SIG_IGN);

  const AppContext context = build_context_on_large_stack();
  const base::Settings settings = base::Settings::from_environment();
  const std::filesystem::path data_dir = registry::application_data_dir();

  // Only windows load the window library, and with it GTK and WebKit. GTK takes its own options
  // (--display, --gtk-debug, ...) out of the list; what is left must be ours.
  std::optional<WindowLibrary> window_library;
  if (options.mode == Mode::window) {
    auto loaded = WindowLibrary::load();
    if (!loaded) {
      std::cout << "The window library cannot be loaded (" << loaded.error().text
                << "): serving the page to a browser instead." << std::endl;
    } else if (!loaded->init_display(argc, argv)) {
      std::cout << "No display found: serving the page to a browser instead." << std::endl;
    } else {
      window_library = std::move(*loaded);
    }
    if (!window_library) options.mode = Mode::serve;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg != "--serve" && arg != "--print-launch-url") {
      std::cerr << "unknown option " << arg << '\n' << k_usage;
      return 2;
    }
  }

  // One process holds the data directory; a second one on it ends here, having changed nothing.
  if (auto created = base::create_data_dir(data_dir); !created)
    std::cerr << created.error() << '\n';
  const auto data_dir_lock = base::DataDirLock::try_take(data_dir);
  if (data_dir_lock.outcome() == base::DataDirLock::Outcome::held_elsewhere) {
    const std::string text = "Another " + std::string(k_identity.product_name) +
                             " is already using the data directory " + data_dir.string() +
                             ". Close it first, or set HALVORA_DATA_DIR to another directory.";
    if (window_library) window_library->show_start_failure(text);
    fatal(text);
  }
  if (data_dir_lock.outcome() == base::DataDirLock::Outcome::not_possible) {
    std::cerr << data_dir_lock.problem() << '\n';
  }

  base::TaskPool tasks;
  EventHub events;
  base::PosixProcessLauncher launcher(base::executable_directory() / "sidecars");
  SystemUrlOpener urls;
  auto dialog_answers = dialog_answers_from_environment();
  if (!dialog_answers) fatal(dialog_answers.error().text);
  ServeShell browser_tab(std::move(*dialog_answers));
  std::unique_ptr<WindowShell> windows;
  if (window_library) windows = window_library->create_shell(context, urls);
  ExitLatch exit_request;
  registry::AppHandle app(events, settings, launcher, [&](int code) {
    exit_request.request(code);
    if (windows) windows->quit(code);
  });
  Dispatcher dispatcher(registry::command_table(), app, tasks);
  WindowControl& window_control = windows ? static_cast<WindowControl&>(*windows) : browser_tab;
  Dialogs& dialogs = windows ? static_cast<Dialogs&>(*windows) : browser_tab;
  ShellOperations shell(
      {context.identity, context.permissions, window_control, dialogs, urls, events});
  LoopbackServer server({context.assets, dispatcher, shell, events},
                        base::Secret(base::random_hex_256()));
  const auto port = server.bind(settings.port);
  if (!port) fatal("error while running the application: " + port.error().text);
  std::cout << product_line() << " is listening on " << server.origin() << std::endl;
  watch_stop_signals(stop_signals, stop_signal_pipe, app);

  // The setup hook runs before the server answers anything; requests made meanwhile wait.
  const auto on_ready = [&] {
    registry::run_setup_hook(app, data_dir);
    server.start();
    if (options.mode == Mode::serve || options.print_launch_url) {
      std::cout << "Open this address in a browser: " << server.browser_address() << std::endl;
    }
  };
  int code = 0;
  if (windows) {
    code = windows->run({server.origin(), server.secret(), data_dir}, on_ready);
  } else {
    on_ready();
    code = exit_request.wait();
  }
  // The loop has ended: every child ends with the application. Task commands still running are
  // abandoned with the process rather than waited for.
  launcher.end_all();
  registry::run_exit_hook(app);
  end_process(code);
}

}  // namespace halvora::app
