#pragma once

#include <filesystem>

#include "halvora/registry/app_handle.hpp"

namespace halvora::registry {

// The application's data directory: base::resolve_data_dir, or the working directory "." when it
// cannot be resolved.
std::filesystem::path application_data_dir();

// Runs once at start, before any command is served and while this process holds the data
// directory's lock: removes the temporary files of writes that a killed process left unfinished,
// creates the data directory, loads the report list from it and registers the managed state that
// commands ask for with `CommandCall::state` (the report store, the runner that starts one
// migration at a time and the Power BI bulk tasks).
void run_setup_hook(AppHandle& app, const std::filesystem::path& data_dir);

// Runs once when the application ends: a run going on and the bulk tasks stop at their next item,
// then the report list's last changes reach its file.
void run_exit_hook(AppHandle& app);

}  // namespace halvora::registry
