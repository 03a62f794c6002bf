#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "halvora/app/window_shell.hpp"

namespace halvora::app {

// The window library's shell: GTK 3 windows with a WebKitGTK view each, on the main thread. Window
// operations and dialogs may be called from any thread; they run on the main thread and the
// caller waits for their answer.
//
// Every window shows a page of the loopback server. Before the first page loads, the secret goes
// into the views' cookie store as an HttpOnly, SameSite=Strict cookie; each view tells its page
// its window label through a script run before the page's own. The views keep web storage in a
// persistent store under the data directory, so what a page stores is found again next launch
// (the server's port, and with it the page's origin, stays the same).
class GtkShell final : public WindowShell {
 public:
  static bool init_display(int& argc, char**& argv);
  static void show_start_failure(const std::string& text);

  GtkShell(const AppContext& context, UrlOpener& urls);
  ~GtkShell() override;

  int run(Page page, const std::function<void()>& on_ready) override;
  void quit(int code) override;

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
