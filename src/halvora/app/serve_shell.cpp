#include "halvora/app/serve_shell.hpp"

#include <gio/gio.h>

namespace halvora::app {

namespace {

constexpr const char* k_browser_tab = "main";
constexpr const char* k_no_native_dialogs =
    "native dialogs are not available while the page is served to a browser";

Status browser_tab_only(std::string_view label) {
  if (label != k_browser_tab) return fail("window not found: " + std::string(label));
  return {};
}

}  // namespace

std::vector<WindowInfo> ServeShell::windows() { return {{k_browser_tab, true}}; }

Status ServeShell::act(std::string_view label, WindowAction) { return browser_tab_only(label); }

Result<WindowState> ServeShell::state(std::string_view label) {
  if (auto known = browser_tab_only(label); !known) return fail(known.error());
  return WindowState{.title = "Halvora", .visible = true, .focused = true, .resizable = true};
}

Status ServeShell::message(const MessageDialog&) { return fail(k_no_native_dialogs); }
Result<bool> ServeShell::ask(const MessageDialog&) { return fail(k_no_native_dialogs); }
Result<std::vector<std::string>> ServeShell::open(const OpenDialog&) {
  return fail(k_no_native_dialogs);
}
Result<std::optional<std::string>> ServeShell::save(const SaveDialog&) {
  return fail(k_no_native_dialogs);
}

Status SystemUrlOpener::open(std::string_view url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error) == TRUE) {
    return {};
  }
  std::string text = "cannot open " + std::string(url) + ": " + error->message;
  g_error_free(error);
  return fail(std::move(text));
}

}  // namespace halvora::app
