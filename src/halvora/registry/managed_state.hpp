#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace halvora::registry {

// The application's managed state: one shared object per type, registered by the setup hook
// (the report store is the one such object) and looked up by the commands that need it.
class ManagedState {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(m_mutex);
    m_values[std::type_index(typeid(T))] = std::move(value);
  }

  // Nothing until an object of this type is registered.
  template <class T>
  T* find() const {
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(std::type_index(typeid(T)));
    return it == m_values.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex m_mutex;
  std::map<std::type_index, std::shared_ptr<void>> m_values;
};

}  // namespace halvora::registry
