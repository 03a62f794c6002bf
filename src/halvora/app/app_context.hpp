#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/app/asset_table.hpp"
#include "halvora/app/permissions.hpp"
#include "halvora/base/data_dir.hpp"
#include "halvora/base/result.hpp"

namespace halvora::app {

struct AppIdentity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view authors;
  std::string_view description;
};

inline constexpr AppIdentity k_identity{.product_name = "Halvora",
                                        .version = "1.1.0",
                                        .identifier = base::k_app_identifier,
                                        .authors = "Talmaris",
                                        .description = "Halvora"};

// One window of the built-in list, with the fields the configuration uses (logical pixels).
struct WindowConfig {
  std::string label;
  std::string url;  // page path among the embedded assets
  std::string title;
  double width = 0;
  double height = 0;
  std::optional<double> x{}, y{}, min_width{}, min_height{}, max_width{}, max_height{};
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool create = true;  // created at start
};

// The built-in configuration: identity, windows in creation order, the executables delivered
// beside the application, the pages' permission set and the embedded page.
struct AppContext {
  AppIdentity identity;
  std::vector<WindowConfig> windows;
  std::vector<std::string> external_binaries;
  PermissionSet permissions;
  AssetTable assets;
};

// The name under which the sidecar is started, beside the application's executable.
inline constexpr std::string_view k_sidecar_name = "Quorvel";

// Fails only when the embedded page lacks one of the windows' documents.
Result<AppContext> build_app_context();

}  // namespace halvora::app
