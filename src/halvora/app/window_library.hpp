#pragma once

#include <memory>
#include <string>

#include "halvora/app/window_shell.hpp"
#include "halvora/base/result.hpp"

namespace halvora::app {

// The window library beside the executable; once loaded, it stays for the life of the process (a
// toolkit cannot be unloaded). Serve mode never loads it, and so never loads GTK and WebKit.
class WindowLibrary {
 public:
  // Loads the library; the loader's reason when it cannot.
  static Result<WindowLibrary> load();

  bool init_display(int& argc, char**& argv) const { return m_entry->init_display(argc, argv); }
  void show_start_failure(const std::string& text) const { m_entry->show_start_failure(text); }
  std::unique_ptr<WindowShell> create_shell(const AppContext& context, UrlOpener& urls) const {
    return std::unique_ptr<WindowShell>(m_entry->create_shell(context, urls));
  }

 private:
  explicit WindowLibrary(const WindowEntryPoints* entry) : m_entry(entry) {}

  const WindowEntryPoints* m_entry;
};

}  // namespace halvora::app
