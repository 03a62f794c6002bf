/*
 * Stands in for the desktop behind the shell interfaces: windows, native dialogs and the URL
 * opener. Calls are noted down in order and answered from fixed or preset values, so a test sets
 * the answers, runs the code and then compares the record. Windows and dialogs guard their records
 * with a mutex because calls may come from another thread; the URL record has no lock.
 */
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "halvora/app/shell.hpp"

namespace halvora::app::testing {

// Windows that only record what was done to them.
class RecordingWindows final : public WindowControl {
 public:
  std::vector<WindowInfo> windows() override { return {{"splashscreen", true}, {"main", false}}; }
  Status act(std::string_view label, WindowAction action) override {
    // Knows the same two labels as windows(); a refused action is not recorded.
    if (label != "main" && label != "splashscreen")
      return fail("window not found: " + std::string(label));
    std::lock_guard lock(m_mutex);
    m_actions.emplace_back(std::string(label), action);
    return {};
  }
  // Accepts any label, unlike act, and reports only the splash screen as visible, matching
  // windows().
  Result<WindowState> state(std::string_view label) override {
    return WindowState{.title = std::string(label), .visible = label == "splashscreen"};
  }
  // Returns a copy made under the lock, so the caller can compare it while actions still arrive.
  std::vector<std::pair<std::string, WindowAction>> actions() {
    std::lock_guard lock(m_mutex);
    return m_actions;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<std::string, WindowAction>> m_actions;
};

// Native dialogs whose answers a test scripts in advance (before a server that shows them
// starts); it records what each dialog asked, from any thread.
class ScriptedDialogs final : public Dialogs {
 public:
  // Read this once the dialog calls have finished: record() locks while appending, but a direct
  // read does not.
  std::vector<std::string> asked;
  bool ask_answer = false;
  // Left empty, this stands for a cancelled open dialog, as an unset save_answer does for save.
  std::vector<std::string> open_answer;
  std::optional<std::string> save_answer;

  Status message(const MessageDialog& dialog) override {
    record("message:" + dialog.message);
    return {};
  }
  Result<bool> ask(const MessageDialog& dialog) override {
    record("ask:" + dialog.message);
    return ask_answer;
  }
  Result<std::vector<std::string>> open(const OpenDialog& dialog) override {
    record("open:" + dialog.title + (dialog.directory ? ":directory" : "") +
           (dialog.multiple ? ":multiple" : ""));
    return open_answer;
  }
  Result<std::optional<std::string>> save(const SaveDialog& dialog) override {
    std::string filters;
    for (const auto& filter : dialog.filters) {
      for (const auto& extension : filter.extensions) filters += "." + extension;
    }
    record("save:" + dialog.default_path + filters);
    return save_answer;
  }

 private:
  void record(std::string what) {
    std::lock_guard lock(m_mutex);
    asked.push_back(std::move(what));
  }
  std::mutex m_mutex;
};

class RecordingUrlOpener final : public UrlOpener {
 public:
  std::vector<std::string> opened;
  Status open(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
};

}  // namespace halvora::app::testing
