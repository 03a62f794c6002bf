#pragma once

#include <filesystem>

#include "halvora/app/app_handle.hpp"

namespace halvora::app {

// The application's data directory: base::resolve_data_dir, or the working directory "." when it
// cannot be resolved.
std::filesystem::path application_data_dir();

// Runs once at start, before any command is served: creates the data directory and registers the
// managed state that commands ask for with `CommandCall::state`.
void run_setup_hook(AppHandle& app, const std::filesystem::path& data_dir);

}  // namespace halvora::app
