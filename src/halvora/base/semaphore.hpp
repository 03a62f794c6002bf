#pragma once

#include <cstddef>
#include <semaphore>

namespace halvora::base {

// The item permits of one migration run. The permit count is clamped to 1..k_max_permits by the
// run, so the semaphore's compile-time bound always holds.
inline constexpr std::ptrdiff_t k_max_permits = 64;
using PermitPool = std::counting_semaphore<k_max_permits>;

// Holds one permit for its lifetime.
class Permit {
 public:
  explicit Permit(PermitPool& pool) : m_pool(pool) { m_pool.acquire(); }
  ~Permit() { m_pool.release(); }
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;

 private:
  PermitPool& m_pool;
};

}  // namespace halvora::base
