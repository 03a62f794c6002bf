#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "halvora/app/app_context.hpp"
#include "halvora/app/shell.hpp"
#include "halvora/base/secret.hpp"

namespace halvora::app {

// The desktop windows: GTK 3 windows with a WebKitGTK view each, on the main thread. Window
// operations and dialogs may be called from any thread; they run on the main thread and the
// caller waits for their answer.
//
// Every window shows a page of the loopback server. Before the first page loads, the secret goes
// into the views' cookie store as an HttpOnly, SameSite=Strict cookie; each view tells its page
// its window label through a script run before the page's own. The views keep web storage in a
// persistent store under the data directory, so what a page stores is found again next launch
// (the server's port, and with it the page's origin, stays the same).
class GtkShell final : public WindowControl, public Dialogs {
 public:
  struct Page {
    std::string origin;  // "http://127.0.0.1:47615"
    base::Secret secret;
    std::filesystem::path storage_dir;
  };

  // Initialises GTK; false when there is no display to show windows on.
  static bool init_display(int& argc, char**& argv);
  // Shows why the application cannot start, in a message box of its own, until the user closes
  // it. After init_display, before any window exists.
  static void show_start_failure(const std::string& text);

  GtkShell(const AppContext& context, UrlOpener& urls);
  ~GtkShell() override;

  // Creates the windows of the list in order, runs `on_ready` once on the main thread, then loads
  // the pages and runs the event loop until `quit` or until the last window has closed.
  // Returns the exit code.
  int run(Page page, const std::function<void()>& on_ready);
  // Ends the event loop with `code`; from any thread.
  void quit(int code);

  std::vector<WindowInfo> windows() override;
  Status act(std::string_view label, WindowAction action) override;
  Result<WindowState> state(std::string_view label) override;

  Status message(const MessageDialog& dialog) override;
  Result<bool> ask(const MessageDialog& dialog) override;
  Result<std::vector<std::string>> open(const OpenDialog& dialog) override;
  Result<std::optional<std::string>> save(const SaveDialog& dialog) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace halvora::app
