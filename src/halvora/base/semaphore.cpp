#include "halvora/base/semaphore.hpp"

namespace halvora::base {

void PermitPool::acquire() {
  std::unique_lock lock(m_mutex);
  if (m_free > 0) {
    --m_free;
    return;
  }
  Waiter self;
  (m_last != nullptr ? m_last->next : m_first) = &self;
  m_last = &self;
  self.granted_cv.wait(lock, [&self] { return self.granted; });
}

bool PermitPool::try_acquire() {
  const std::lock_guard lock(m_mutex);
  if (m_free == 0) return false;
  --m_free;
  return true;
}

void PermitPool::release() {
  const std::lock_guard lock(m_mutex);
  Waiter* const first = m_first;
  if (first == nullptr) {
    ++m_free;
    return;
  }
  m_first = first->next;
  if (m_first == nullptr) m_last = nullptr;
  first->granted = true;
  // Under the lock: once it is released the waiter may return and its condition variable, which
  // lives on its stack, be gone.
  first->granted_cv.notify_one();
}

std::size_t PermitPool::waiting() const {
  const std::lock_guard lock(m_mutex);
  std::size_t count = 0;
  for (const Waiter* waiter = m_first; waiter != nullptr; waiter = waiter->next) ++count;
  return count;
}

}  // namespace halvora::base
