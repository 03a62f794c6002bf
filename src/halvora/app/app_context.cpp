/*
 * Assembles the application's built-in configuration and checks that each window's page is among
 * the embedded assets before handing it out. A missing page fails the whole build of the context,
 * naming the window.
 */
#include "halvora/app/app_context.hpp"

namespace halvora::app {

namespace {

// Fields left out keep the defaults of WindowConfig.
WindowConfig splash_window() {
  // Designated initialisers must follow the order in which WindowConfig declares its fields.
  return {.label = "splashscreen",
          .url = "/splash.html",
          .title = "Talmaris Migration",
          .width = 450,
          .height = 250,
          .center = true,
          .resizable = false,
          .visible = true,
          .decorations = false,
          .transparent = true,
          .always_on_top = true};
}

WindowConfig main_window() {
  // Created hidden, so of the two windows only the splash screen shows at first.
  return {.label = "main",
          .url = "/",
          .title = "Halvora",
          .width = 900,
          .height = 700,
          .center = true,
          .resizable = false,
          .visible = false,
          .decorations = false,
          .transparent = true};
}

}  // namespace

Result<AppContext> build_app_context() {
  AppContext context{
      .identity = k_identity,
      .windows = {splash_window(), main_window()},
      .external_binaries = {"sidecars/" + std::string(k_sidecar_name)},
      .permissions = build_permission_set(),
      .assets = embedded_assets(),
  };
  for (const auto& window : context.windows) {
    // Asset keys name files, so "/" is looked up as "/index.html". The exact lookup matters:
    // resolve_asset would fall back to "/index.html" and hide a missing splash page.
    const std::string key = window.url.ends_with('/') ? window.url + "index.html" : window.url;
    if (context.assets.find(key) == nullptr) {
      return fail("the embedded page has no document for the window " + window.label);
    }
  }
  return context;
}

}  // namespace halvora::app
