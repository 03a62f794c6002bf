#include "halvora/base/semaphore.hpp"

namespace halvora::base {

void PermitPool::acquire() {
  Waiter self;
  {
    const std::lock_guard lock(m_mutex);
    if (m_free > 0) {
      --m_free;
      return;
    }
    (m_last != nullptr ? m_last->next : m_first) = &self;
    m_last = &self;
  }
  // The hand-over takes only the waiter's own lock, so a woken task does not queue again for
  // the pool's.
  std::unique_lock lock(self.mutex);
  self.granted_cv.wait(lock, [&self] { return self.granted; });
}

bool PermitPool::try_acquire() {
  const std::lock_guard lock(m_mutex);
  if (m_free == 0) return false;
  --m_free;
  return true;
}

void PermitPool::release() {
  Waiter* first = nullptr;
  {
    const std::lock_guard lock(m_mutex);
    first = m_first;
    if (first == nullptr) {
      ++m_free;
      return;
    }
    m_first = first->next;
    if (m_first == nullptr) m_last = nullptr;
  }
  // Notified under the waiter's lock: once that is released the waiter may return, and its
  // condition variable, which lives on its stack, be gone.
  const std::lock_guard lock(first->mutex);
  first->granted = true;
  first->granted_cv.notify_one();
}

std::size_t PermitPool::waiting() const {
  const std::lock_guard lock(m_mutex);
  std::size_t count = 0;
  for (const Waiter* waiter = m_first; waiter != nullptr; waiter = waiter->next) ++count;
  return count;
}

}  // namespace halvora::base
