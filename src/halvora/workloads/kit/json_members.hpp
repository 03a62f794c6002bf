#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace halvora::workloads::kit {

// Members of service objects, whose types the service does not promise: each reader gives its
// fallback when the value is missing or of another type.
bool flag_member(const nlohmann::json& object, std::string_view name);  // true only for true
// A non-negative whole number, else 0.
std::uint64_t count_member(const nlohmann::json& object, std::string_view name);

}  // namespace halvora::workloads::kit
