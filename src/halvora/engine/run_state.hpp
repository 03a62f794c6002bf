#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace halvora::engine {

// State that the handlers of one run share and that is made once per run, found by a key: what a
// destination tenant holds of tenant-wide objects, so the second mapping does not list it again.
// Lives as long as the run; safe to use from every thread of it.
class RunState {
 public:
  // The value under `key`, made by `make` on the first call with that key. Every caller with the
  // same key must ask for the same type. Two threads asking at once get the one value.
  template <class T>
  std::shared_ptr<T> once(std::string_view key, const std::function<std::shared_ptr<T>()>& make) {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) it = m_values.emplace(std::string(key), make()).first;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<void>, std::less<>> m_values;
};

}  // namespace halvora::engine
