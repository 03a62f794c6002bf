/*
 * Keeps JSON objects in insertion order and finds them by a linear scan on "id"; pointers and
 * references into the vector can go stale with the next add or remove.
 */
#include "tenant.hpp"

#include <algorithm>

namespace halvora::fake {

nlohmann::json& Collection::add(nlohmann::json object) {
  if (!object.contains("id") || !object["id"].is_string()) {
    object["id"] = "id-" + std::to_string(m_next_id);
  }
  // The counter also moves for objects that bring their own id, so a third object without one
  // becomes "id-3".
  ++m_next_id;
  m_items.push_back(std::move(object));
  return m_items.back();
}

nlohmann::json* Collection::find(std::string_view id) {
  const auto it = std::ranges::find_if(
      m_items, [id](const nlohmann::json& item) { return item.value("id", "") == id; });
  return it == m_items.end() ? nullptr : &*it;
}

bool Collection::remove(std::string_view id) {
  return std::erase_if(m_items,
                       [id](const nlohmann::json& item) { return item.value("id", "") == id; }) > 0;
}

}  // namespace halvora::fake
