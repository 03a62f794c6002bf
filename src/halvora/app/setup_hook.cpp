#include "halvora/app/setup_hook.hpp"

#include <iostream>
#include <system_error>

#include "halvora/base/data_dir.hpp"

namespace halvora::app {

std::filesystem::path application_data_dir() {
  return base::resolve_data_dir().value_or(std::filesystem::path("."));
}

void run_setup_hook(AppHandle& app, const std::filesystem::path& data_dir) {
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  if (error) {
    // Nothing is written there yet; what needs the folder reports its own failure when it writes.
    std::cerr << "cannot create the data directory " << data_dir << ": " << error.message() << '\n';
  }
  app.set_data_dir(data_dir);
}

}  // namespace halvora::app
