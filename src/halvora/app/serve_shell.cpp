/*
 * Stands in for the desktop while a browser shows the page: one fixed window label is known, and
 * dialogs are refused unless scripted answers were read from the environment at start. Open and
 * save dialogs draw from one queue under a mutex, so the order of calls decides which answer each
 * gets. The address opener keeps no state.
 */
#include "halvora/app/serve_shell.hpp"

#include <gio/gio.h>

#include <cstdlib>

namespace halvora::app {

namespace {

constexpr const char* k_browser_tab = "main";
constexpr const char* k_no_native_dialogs =
    "native dialogs are not available while the page is served to a browser";

Status browser_tab_only(std::string_view label) {
  if (label != k_browser_tab) return fail("window not found: " + std::string(label));
  return {};
}

// An empty list passes and later reads as a cancelled dialog, just as null does; a mixed list such
// as ["a", 1] is refused.
bool is_answer(const nlohmann::json& answer) {
  if (answer.is_null() || answer.is_string()) return true;
  if (!answer.is_array()) return false;
  for (const auto& path : answer) {
    if (!path.is_string()) return false;
  }
  return true;
}

}  // namespace

Result<std::optional<std::vector<nlohmann::json>>> dialog_answers_from_environment() {
  const char* text = std::getenv("HALVORA_DIALOG_ANSWERS");
  if (text == nullptr) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded value, which is not an array, so
  // the check below refuses it too.
  const auto answers = nlohmann::json::parse(text, nullptr, false);
  const auto refused =
      "HALVORA_DIALOG_ANSWERS must be a JSON list of paths, lists of paths or null";
  if (!answers.is_array()) return fail(refused);
  std::vector<nlohmann::json> list;
  for (const auto& answer : answers) {
    if (!is_answer(answer)) return fail(refused);
    list.push_back(answer);
  }
  return list;
}

ServeShell::ServeShell(std::optional<std::vector<nlohmann::json>> dialog_answers) {
  if (dialog_answers) {
    // An unset queue and an empty one differ: unset means dialogs are refused as unavailable,
    // empty means the script has run out.
    m_answers.emplace(std::make_move_iterator(dialog_answers->begin()),
                      std::make_move_iterator(dialog_answers->end()));
  }
}

Result<std::vector<std::string>> ServeShell::next_answer() {
  std::lock_guard lock(m_mutex);
  if (!m_answers) return fail(k_no_native_dialogs);
  if (m_answers->empty()) return fail("HALVORA_DIALOG_ANSWERS has no answer left");
  const auto answer = std::move(m_answers->front());
  m_answers->pop_front();
  if (answer.is_null()) return std::vector<std::string>{};
  if (answer.is_string()) return std::vector<std::string>{answer.get<std::string>()};
  return answer.get<std::vector<std::string>>();
}

std::vector<WindowInfo> ServeShell::windows() { return {{k_browser_tab, true}}; }

Status ServeShell::act(std::string_view label, WindowAction) { return browser_tab_only(label); }

Result<WindowState> ServeShell::state(std::string_view label) {
  if (auto known = browser_tab_only(label); !known) return fail(known.error());
  return WindowState{.title = "Halvora", .visible = true, .focused = true, .resizable = true};
}

Status ServeShell::message(const MessageDialog&) { return fail(k_no_native_dialogs); }
Result<bool> ServeShell::ask(const MessageDialog&) { return fail(k_no_native_dialogs); }
Result<std::vector<std::string>> ServeShell::open(const OpenDialog&) { return next_answer(); }
Result<std::optional<std::string>> ServeShell::save(const SaveDialog&) {
  // A save takes one path: from a scripted ["a", "b"] it returns "a", and "b" is dropped with the
  // used answer.
  auto paths = next_answer();
  if (!paths) return fail(paths.error());
  if (paths->empty()) return std::optional<std::string>();
  return std::optional<std::string>(paths->front());
}

Status SystemUrlOpener::open(std::string_view url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error) == TRUE) {
    return {};
  }
  // GIO allocates the error on failure, so its message is copied into the text before it is freed.
  std::string text = "cannot open " + std::string(url) + ": " + error->message;
  g_error_free(error);
  return fail(std::move(text));
}

}  // namespace halvora::app
