#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string_view>

#include "halvora/base/event_sink.hpp"
#include "halvora/base/process_launcher.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/registry/managed_state.hpp"

namespace halvora::registry {

// What a command body may use of the running application: events to every page, the exit, the
// settings, the data directory, the sidecar launcher and the managed state. Safe to use from any
// thread once the setup hook has run.
class AppHandle {
 public:
  using ExitRequest = std::function<void(int code)>;

  AppHandle(base::EventSink& events, const base::Settings& settings,
            base::ProcessLauncher& sidecar_launcher, ExitRequest request_exit)
      : m_events(events),
        m_settings(settings),
        m_launcher(sidecar_launcher),
        m_request_exit(std::move(request_exit)) {}

  base::EventSink& events() { return m_events; }
  // Emits `payload` as JSON text (bytes that are not UTF-8 become U+FFFD); fails only for a name
  // that events may not carry.
  Status emit(std::string_view name, const nlohmann::json& payload) {
    return m_events.emit(name,
                         payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  // Ends the application with `code`: the shell's loop stops, every child process ends.
  void exit(int code) { m_request_exit(code); }

  const base::Settings& settings() const { return m_settings; }
  base::ProcessLauncher& sidecar_launcher() { return m_launcher; }
  ManagedState& state() { return m_state; }

  // Set once by the setup hook, before any command is served.
  const std::filesystem::path& data_dir() const { return m_data_dir; }
  void set_data_dir(std::filesystem::path dir) { m_data_dir = std::move(dir); }

 private:
  base::EventSink& m_events;
  const base::Settings& m_settings;
  base::ProcessLauncher& m_launcher;
  ExitRequest m_request_exit;
  ManagedState m_state;
  std::filesystem::path m_data_dir;
};

}  // namespace halvora::registry
