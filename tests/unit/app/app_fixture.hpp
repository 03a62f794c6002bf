#pragma once

#include <optional>

#include "halvora/base/posix_process_launcher.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/registry/app_handle.hpp"
#include "recording_event_sink.hpp"

namespace halvora::app::testing {

// An application handle over a recording event sink that records the exit it is asked for.
struct AppFixture {
  halvora::testing::RecordingEventSink events;
  base::Settings settings = base::Settings::defaults();
  base::PosixProcessLauncher launcher;
  std::optional<int> exit_code;
  registry::AppHandle app{events, settings, launcher, [this](int code) { exit_code = code; }};
};

}  // namespace halvora::app::testing
