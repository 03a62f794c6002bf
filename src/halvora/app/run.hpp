#pragma once

namespace halvora::app {

// Starts Halvora and runs it until it ends: builds the application context, starts the loopback
// server, shows the windows (or, without a display or with --serve, serves the page to a browser)
// and ends the process with the exit code of `exit_app` (0). Returns only for --help, --version
// and unknown options. A failure of start-up ends the process with exit code 101.
int run(int argc, char** argv);

}  // namespace halvora::app
