#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "halvora/app/app_context.hpp"
#include "halvora/app/permissions.hpp"
#include "halvora/app/shell.hpp"
#include "halvora/app/spool_file.hpp"
#include "halvora/base/event_sink.hpp"
#include "halvora/base/result.hpp"

namespace halvora::app {

// The shell's own operations that pages call by area-qualified names ("window:show",
// "dialog:save", "opener:open_url", "shell:open", "event:emit", "app:version"). Each call is first
// checked against the permission set for the calling window; a window operation acts on the
// window named by the argument `label`, or on the calling window when there is none.
class ShellOperations {
 public:
  struct Parts {
    const AppIdentity& identity;
    const PermissionSet& permissions;
    WindowControl& windows;
    Dialogs& dialogs;
    UrlOpener& urls;
    base::EventSink& events;
  };
  explicit ShellOperations(Parts parts) : m_parts(parts) {}

  // Shell operations carry their area before a colon; page commands never do.
  static bool is_shell_operation(std::string_view name) {
    return name.find(':') != std::string_view::npos;
  }

  // Rejected with "Command {} not found" or "Command {} not allowed by ACL" before anything runs.
  // `contents` is the text of "dialog:save" when the caller kept it in a file rather than in
  // `args` (the loopback server does, for a download of any size).
  Result<nlohmann::json> call(std::string_view operation, std::string_view window_label,
                              const nlohmann::json& args, const SpoolFile* contents = nullptr);

 private:
  Parts m_parts;
};

}  // namespace halvora::app
