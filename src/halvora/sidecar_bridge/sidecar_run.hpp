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

// Runs Quorvel with HALVORA_EWS_URL from the settings, handing each output line to `on_line` as
// it arrives, and ends it when it says nothing for the settings' silence limit. Fails when it
// cannot be started ("Failed to ... : {launcher error}", with `start_failure` as the prefix), or
// when it ended otherwise than with exit code 0: "Quorvel ended with {status}: {stderr tail}".
Status run_sidecar(base::ProcessLauncher& launcher, const base::Settings& settings,
                   const SidecarLaunch& launch, const std::string& start_failure,
                   const base::ProcessLauncher::LineHandler& on_line);

// The text of a line as UTF-8, invalid sequences replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace halvora::sidecar_bridge
