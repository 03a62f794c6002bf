/*
 * Opens the window library from the executable's own directory and wraps the table of functions it
 * exports.
 */
#include "halvora/app/window_library.hpp"

#include <dlfcn.h>

#include "halvora/base/posix_process_launcher.hpp"

namespace halvora::app {

Result<WindowLibrary> WindowLibrary::load() {
  const auto path = base::executable_directory() / k_window_library_name;
  // RTLD_NOW makes an unresolved function fail here, with a dlerror text, not at its first call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail(std::string(::dlerror()));
  const auto* entry = static_cast<const WindowEntryPoints*>(::dlsym(handle, k_window_entry_symbol));
  if (entry == nullptr) return fail(path.string() + " has no " + k_window_entry_symbol);
  return WindowLibrary(entry);
}

}  // namespace halvora::app
