#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/result.hpp"

namespace halvora::app {

// The desktop side of the shell: the windows, their native dialogs and the system's default
// handler for addresses. A window shell (GTK) and the serve mode's stand-in implement it; tests
// script it.

struct WindowInfo {
  std::string label;
  bool visible = false;
};

struct WindowState {
  std::string title;
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  bool resizable = false;
};

enum class WindowAction {
  show,
  hide,
  close,
  set_focus,
  minimize,
  toggle_maximize,
  start_dragging,
  make_resizable,
  make_fixed_size,
};

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual std::vector<WindowInfo> windows() = 0;
  virtual Status act(std::string_view label, WindowAction action) = 0;
  virtual Result<WindowState> state(std::string_view label) = 0;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "ps1", "pbix"
};

enum class MessageKind { info, warning, error };

struct MessageDialog {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
};

struct OpenDialog {
  std::string title{};
  std::string default_path{};
  std::vector<FileFilter> filters{};
  bool directory = false;
  bool multiple = false;
};

struct SaveDialog {
  std::string title{};
  std::string default_path{};
  std::vector<FileFilter> filters{};
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual Status message(const MessageDialog& dialog) = 0;
  // True for "Yes".
  virtual Result<bool> ask(const MessageDialog& dialog) = 0;
  // The chosen paths; none when the user cancelled.
  virtual Result<std::vector<std::string>> open(const OpenDialog& dialog) = 0;
  virtual Result<std::optional<std::string>> save(const SaveDialog& dialog) = 0;
};

// Hands an address ("https://...", "mailto:...") to the system's default handler.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Status open(std::string_view url) = 0;
};

}  // namespace halvora::app
