/*
 * Starts the child process, passes it the one input line and then waits for its exit, while a
 * second thread measures how long it has been silent. Each output line resets the shared
 * `last_heard` time before it reaches the caller's handler. The exit status and the watchdog's
 * flag together decide the outcome, and stderr text is made valid UTF-8 before it enters a
 * message.
 */
#include "halvora/sidecar_bridge/sidecar_run.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace halvora::sidecar_bridge {

// Dumping with the default error handler would throw on invalid bytes. Parsing the dumped text
// undoes the quoting and escapes, so valid input comes back unchanged.
std::string repair_utf8(std::string_view bytes) {
  // A JSON string dumped with replacement keeps valid text and turns the rest into U+FFFD.
  const auto quoted = nlohmann::json(std::string(bytes))
                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json::parse(quoted).get<std::string>();
}

SidecarEnd run_sidecar(base::ProcessLauncher& launcher, const base::Settings& settings,
                       const SidecarLaunch& launch,
                       const base::ProcessLauncher::LineHandler& on_line) {
  // The output handler refers to these locals, so they are declared before `child` and outlive it.
  std::mutex mutex;
  std::condition_variable changed;
  auto last_heard = std::chrono::steady_clock::now();
  bool ended = false;
  auto child = launcher.start(k_sidecar_name, launch.args,
                              [&](std::string_view line) {
                                {
                                  std::lock_guard lock(mutex);
                                  last_heard = std::chrono::steady_clock::now();
                                }
                                // Called outside the lock, so a slow handler does not hold up the
                                // watchdog or the final signal.
                                on_line(line);
                              },
                              {{"HALVORA_EWS_URL", settings.ews_url},
                               {"HALVORA_AUTODISCOVER_URL", settings.autodiscover_url}});
  if (!child) return {SidecarEnd::Outcome::not_started, child.error().text};
  if (!launch.stdin_line.empty()) (void)(*child)->write_stdin(launch.stdin_line + "\n");
  (*child)->close_stdin();

  // A watchdog ends a child that has been silent too long; the wait below then returns.
  bool silenced = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    while (!ended) {
      const auto due = last_heard + settings.sidecar_silence_limit;
      if (changed.wait_until(lock, due, [&] { return ended; })) return;
      // Lines may have arrived during the wait, so the limit is checked again. With a limit of 60
      // seconds and lines at 0 and 50, the wake-up at 60 finds 110 as the new due time and waits
      // on.
      if (std::chrono::steady_clock::now() >= last_heard + settings.sidecar_silence_limit) {
        silenced = true;
        (*child)->end();
        return;
      }
    }
  });
  const base::ExitStatus status = (*child)->wait();
  {
    std::lock_guard lock(mutex);
    ended = true;
  }
  changed.notify_all();
  watchdog.join();
  // Tested before the exit code, so a child ended for silence is reported as such whatever its
  // status. The join makes the flag readable without the lock.
  if (silenced) {
    return {SidecarEnd::Outcome::ended_badly,
            "Quorvel ended with " + base::describe(status) + ": it wrote nothing for " +
                std::to_string(settings.sidecar_silence_limit.count()) + " seconds"};
  }
  if (status.kind == base::ExitStatus::Kind::exited && status.value == 0) return {};
  return {SidecarEnd::Outcome::ended_badly, "Quorvel ended with " + base::describe(status) + ": " +
                                                repair_utf8((*child)->stderr_tail())};
}

}  // namespace halvora::sidecar_bridge
