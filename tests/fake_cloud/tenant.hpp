#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace halvora::fake {

// An ordered set of Graph objects, each a JSON object with a string "id".
class Collection {
 public:
  // Adds the object (an "id" is made when it has none) and gives it back.
  nlohmann::json& add(nlohmann::json object);
  nlohmann::json* find(std::string_view id);
  bool remove(std::string_view id);
  const std::vector<nlohmann::json>& items() const { return m_items; }
  std::size_t size() const { return m_items.size(); }

 private:
  std::vector<nlohmann::json> m_items;
  std::size_t m_next_id = 1;
};

// One tenant of the fake cloud: what the tokens issued for it may read and write. Workload files
// keep their data here, either as named JSON collections or as a state type of their own
// (tenant.state<MailboxStore>()), created on first use.
class Tenant {
 public:
  explicit Tenant(std::string id) : m_id(std::move(id)) {}

  const std::string& id() const { return m_id; }
  Collection& collection(const std::string& name) { return m_collections[name]; }

  template <class T>
  T& state() {
    auto& slot = m_states[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

 private:
  std::string m_id;
  std::map<std::string, Collection> m_collections;
  std::map<std::type_index, std::shared_ptr<void>> m_states;
};

}  // namespace halvora::fake
