#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace halvora::base {

// The most item permits one migration run may have; the run clamps its count to 1..this.
inline constexpr std::ptrdiff_t k_max_permits = 64;

// The item permits of one migration run. A task that finds no permit free sleeps until one is
// handed to it, without spinning, and waiting tasks get permits in the order they asked: a
// released permit goes to the longest waiter, never to a task that arrives later.
class PermitPool {
 public:
  explicit PermitPool(std::ptrdiff_t count) : m_free(count) {}
  PermitPool(const PermitPool&) = delete;
  PermitPool& operator=(const PermitPool&) = delete;

  // Takes a permit, waiting for one when none is free.
  void acquire();
  // Takes a permit when one is free; never waits.
  bool try_acquire();
  // Gives a permit back: to the longest waiter, or to the pool when none waits.
  void release();

  // The tasks asleep in acquire() now.
  std::size_t waiting() const;

 private:
  // A task asleep in acquire(): it lives on that task's stack until its permit is handed over.
  struct Waiter {
    std::mutex mutex;  // guards `granted`
    std::condition_variable granted_cv;
    bool granted = false;
    Waiter* next = nullptr;  // guarded by the pool's mutex
  };

  mutable std::mutex m_mutex;
  std::ptrdiff_t m_free;      // a task waits only while this is 0
  Waiter* m_first = nullptr;  // the queue of waiters, longest first
  Waiter* m_last = nullptr;
};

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
