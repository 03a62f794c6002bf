#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/process_launcher.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/settings.hpp"

namespace halvora::sidecar_bridge {

inline constexpr const char* k_sidecar_name = "Quorvel";

// What Quorvel is told: its arguments (never a token), and the one JSON line with the tokens
// and the destination mailbox that it reads on its standard input with --stdin.
struct SidecarLaunch {
  std::vector<std::string> args;
  std::string stdin_line;
};

// How a Quorvel run went.
struct SidecarEnd {
  enum class Outcome {
    ended_well,   // it exited with code 0
    ended_badly,  // it exited otherwise, was signalled or fell silent
    not_started,  // the launcher could not start it
  };
  Outcome outcome = Outcome::ended_well;
  // ended_badly: "Quorvel ended with {status}: {stderr tail}" (or that it fell silent);
  // not_started: the launcher's error text.
  std::string failure;
};

// Runs Quorvel with HALVORA_EWS_URL from the settings, handing each output line to `on_line` as
// it arrives, and ends it when it says nothing for the settings' silence limit.
SidecarEnd run_sidecar(base::ProcessLauncher& launcher, const base::Settings& settings,
                       const SidecarLaunch& launch,
                       const base::ProcessLauncher::LineHandler& on_line);

// The text of a line as UTF-8, invalid sequences replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace halvora::sidecar_bridge
