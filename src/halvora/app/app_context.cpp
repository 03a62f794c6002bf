#include "halvora/app/app_context.hpp"

#include "halvora/base/data_dir.hpp"

namespace halvora::app {

namespace {

WindowConfig splash_window() {
  WindowConfig window;
  window.label = "splashscreen";
  window.url = "/splash.html";
  window.title = "Talmaris Migration";
  window.width = 450;
  window.height = 250;
  window.center = true;
  window.resizable = false;
  window.visible = true;
  window.decorations = false;
  window.transparent = true;
  window.always_on_top = true;
  return window;
}

WindowConfig main_window() {
  WindowConfig window;
  window.label = "main";
  window.url = "/";
  window.title = "Halvora";
  window.width = 900;
  window.height = 700;
  window.center = true;
  window.resizable = false;
  window.visible = false;
  window.decorations = false;
  window.transparent = true;
  return window;
}

}  // namespace

Result<AppContext> build_app_context() {
  AppContext context{
      .identity = {.product_name = "Halvora",
                   .version = "1.1.0",
                   .identifier = base::k_app_identifier,
                   .authors = "Talmaris",
                   .description = "Halvora"},
      .windows = {splash_window(), main_window()},
      .external_binaries = {"sidecars/" + std::string(k_sidecar_name)},
      .permissions = build_permission_set(),
      .assets = embedded_assets(),
  };
  for (const auto& window : context.windows) {
    const std::string key = window.url.ends_with('/') ? window.url + "index.html" : window.url;
    if (context.assets.find(key) == nullptr) {
      return fail("the embedded page has no document for the window " + window.label);
    }
  }
  return context;
}

}  // namespace halvora::app
