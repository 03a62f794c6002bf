#pragma once

#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "halvora/app/shell.hpp"

namespace halvora::app {

// The answers of the file dialogs in serve mode, when HALVORA_DIALOG_ANSWERS is set: a JSON list
// used in call order, each a path, a list of paths, or null for a cancelled dialog. Nothing when
// the variable is not set; an error when it is not such a list.
Result<std::optional<std::vector<nlohmann::json>>> dialog_answers_from_environment();

// The shell of serve mode, where a browser shows the page: its one tab counts as the window
// "main", window operations leave it as it is, and dialogs are the page's own (the browser's
// alert and confirm and an in-page path prompt), so a dialog call reaching the core is refused,
// and the page asks for the path itself. With scripted answers (browser tests), the file dialogs
// answer from them instead.
class ServeShell final : public WindowControl, public Dialogs {
 public:
  explicit ServeShell(std::optional<std::vector<nlohmann::json>> dialog_answers = std::nullopt);

  std::vector<WindowInfo> windows() override;
  Status act(std::string_view label, WindowAction action) override;
  Result<WindowState> state(std::string_view label) override;

  Status message(const MessageDialog& dialog) override;
  Result<bool> ask(const MessageDialog& dialog) override;
  Result<std::vector<std::string>> open(const OpenDialog& dialog) override;
  Result<std::optional<std::string>> save(const SaveDialog& dialog) override;

 private:
  // The next scripted answer as paths (empty: cancelled), or the refusal of a dialog.
  Result<std::vector<std::string>> next_answer();

  std::mutex m_mutex;
  std::optional<std::deque<nlohmann::json>> m_answers;
};

// Hands addresses to the desktop's default handler through GIO.
class SystemUrlOpener final : public UrlOpener {
 public:
  Status open(std::string_view url) override;
};

}  // namespace halvora::app
