#pragma once

#include "halvora/app/shell.hpp"

namespace halvora::app {

// The shell of serve mode, where a browser shows the page: its one tab counts as the window
// "main", window operations leave it as it is, and dialogs are the page's own (the browser's
// alert and confirm and an in-page path prompt), so a dialog call reaching the core is refused.
class ServeShell final : public WindowControl, public Dialogs {
 public:
  std::vector<WindowInfo> windows() override;
  Status act(std::string_view label, WindowAction action) override;
  Result<WindowState> state(std::string_view label) override;

  Status message(const MessageDialog& dialog) override;
  Result<bool> ask(const MessageDialog& dialog) override;
  Result<std::vector<std::string>> open(const OpenDialog& dialog) override;
  Result<std::optional<std::string>> save(const SaveDialog& dialog) override;
};

// Hands addresses to the desktop's default handler through GIO.
class SystemUrlOpener final : public UrlOpener {
 public:
  Status open(std::string_view url) override;
};

}  // namespace halvora::app
