/*
 * Reads single members out of loosely typed JSON, giving false or 0 instead of throwing when the
 * shape is not the expected one.
 */
#include "halvora/workloads/kit/json_members.hpp"

#include "halvora/base/json_args.hpp"

namespace halvora::workloads::kit {

bool flag_member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return false;
  const auto it = object.find(name);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::uint64_t count_member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return 0;
  const auto it = object.find(name);
  // A parsed 12 gives 12; -1, 2.5 and "12" give 0.
  return it != object.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

}  // namespace halvora::workloads::kit
