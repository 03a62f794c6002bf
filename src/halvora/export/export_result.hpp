#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace halvora::exports {

// The answer of the script and single-export commands once the file is on disk:
// {"success":true,"message":...,"path":...}, in that order. A failure rejects the call instead.
// `message` is the command's sentence with "{path}" replaced by the path.
nlohmann::ordered_json export_result(std::string_view message, const std::filesystem::path& path);

}  // namespace halvora::exports
