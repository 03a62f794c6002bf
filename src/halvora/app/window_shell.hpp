#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "halvora/app/app_context.hpp"
#include "halvora/app/shell.hpp"
#include "halvora/base/secret.hpp"

namespace halvora::app {

// The desktop windows as the application drives them. Their implementation (GTK and WebKit)
// lives in a library of its own, loaded only when windows open (window_library).
class WindowShell : public WindowControl, public Dialogs {
 public:
  struct Page {
    std::string origin;  // "http://127.0.0.1:47615"
    base::Secret secret;
    std::filesystem::path storage_dir;
  };

  // Creates the windows of the list in order, runs `on_ready` once on the main thread, then loads
  // the pages and runs the event loop until `quit` or until the last window has closed.
  // Returns the exit code.
  virtual int run(Page page, const std::function<void()>& on_ready) = 0;
  // Ends the event loop with `code`; from any thread.
  virtual void quit(int code) = 0;
};

// What the window library gives, under the name k_window_entry_symbol.
struct WindowEntryPoints {
  // Initialises the toolkit; false when there is no display to show windows on.
  bool (*init_display)(int& argc, char**& argv);
  // Shows why the application cannot start, in a message box of its own, until the user closes
  // it. After init_display, before any window exists.
  void (*show_start_failure)(const std::string& text);
  // The shell of the context's windows; the caller owns it.
  WindowShell* (*create_shell)(const AppContext& context, UrlOpener& urls);
};

inline constexpr const char* k_window_library_name = "halvora_window.so";
inline constexpr const char* k_window_entry_symbol = "halvora_window_entry_points";

}  // namespace halvora::app
