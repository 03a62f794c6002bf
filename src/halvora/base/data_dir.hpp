#pragma once

#include <filesystem>
#include <optional>

namespace halvora::base {

inline constexpr const char* k_app_identifier = "com.talmaris.r2edaduvidod";

// The application's data directory: HALVORA_DATA_DIR when set, else
// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>. Nothing when none of these can
// be resolved. The directory is not created here.
std::optional<std::filesystem::path> resolve_data_dir();

}  // namespace halvora::base
