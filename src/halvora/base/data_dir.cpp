#include "halvora/base/data_dir.hpp"

#include <cstdlib>
#include <string>

namespace halvora::base {

namespace {

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::filesystem::path> resolve_data_dir() {
  if (auto forced = non_empty_env("HALVORA_DATA_DIR")) return std::filesystem::path(*forced);
  if (auto xdg = non_empty_env("XDG_DATA_HOME")) {
    return std::filesystem::path(*xdg) / k_app_identifier;
  }
  if (auto home = non_empty_env("HOME")) {
    return std::filesystem::path(*home) / ".local" / "share" / k_app_identifier;
  }
  return std::nullopt;
}

}  // namespace halvora::base
