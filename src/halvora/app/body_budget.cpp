/*
 * Counts free bytes under a mutex: taking waits for enough of them, and a Share's destructor
 * returns its bytes.
 */
#include "halvora/app/body_budget.hpp"

namespace halvora::app {

std::optional<BodyBudget::Share> BodyBudget::take(std::size_t bytes,
                                                  std::chrono::milliseconds patience) {
  std::unique_lock lock(m_mutex);
  if (!m_returned.wait_for(lock, patience, [&] { return m_free >= bytes; })) return std::nullopt;
  m_free -= bytes;
  return Share(*this, bytes);
}

void BodyBudget::give_back(std::size_t bytes) {
  {
    std::lock_guard lock(m_mutex);
    m_free += bytes;
  }
  // Waiters want different amounts, so all are woken; a single wake-up might reach one that still
  // does not fit.
  m_returned.notify_all();
}

}  // namespace halvora::app
