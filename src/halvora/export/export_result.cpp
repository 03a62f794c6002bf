/*
 * Builds the JSON answer of a finished export, with the path both inside the sentence and as a
 * member of its own.
 */
#include "halvora/export/export_result.hpp"

namespace halvora::exports {

nlohmann::ordered_json export_result(std::string_view message, const std::filesystem::path& path) {
  std::string text(message);
  const std::string shown = path.string();
  // Only the first "{path}" is filled in; a message without one passes unchanged.
  if (const auto slot = text.find("{path}"); slot != std::string::npos) {
    text.replace(slot, 6, shown);
  }
  nlohmann::ordered_json result;
  result["success"] = true;
  result["message"] = std::move(text);
  result["path"] = shown;
  return result;
}

}  // namespace halvora::exports
