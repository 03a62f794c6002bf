#include "halvora/workloads/kit/item_tasks.hpp"

#include <algorithm>
#include <utility>

namespace halvora::workloads::kit {

ItemTasks::ItemTasks(base::PermitPool& permits, std::size_t max_in_flight, std::size_t ahead)
    : m_permits(permits),
      m_max_in_flight(std::max<std::size_t>(max_in_flight, 1)),
      m_most_held(m_max_in_flight + ahead),
      m_batch(std::max<std::size_t>(ahead / 4, 1)) {}

ItemTasks::~ItemTasks() {
  {
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [this] { return m_pending == 0; });
    m_closing = true;
  }
  m_queued.notify_all();
  for (auto& worker : m_workers) worker.join();
}

void ItemTasks::submit(std::function<void()> task) {
  // One at a time, a task runs here: no thread to start, no hand-over per item.
  if (m_most_held == 1) {
    std::exception_ptr thrown = run(task);
    const std::lock_guard lock(m_mutex);
    if (thrown && !m_thrown) m_thrown = thrown;
    return;
  }
  std::unique_lock lock(m_mutex);
  if (full()) {
    m_submitter_waits = true;
    m_ended.wait(lock, [this] { return room_for_batch(); });
    m_submitter_waits = false;
  }
  m_queue.push_back(std::move(task));
  ++m_pending;
  // Workers are started as the first tasks come, never more than may run at once.
  if (m_workers.size() < m_max_in_flight && m_workers.size() < m_pending) {
    m_workers.emplace_back([this] { work(); });
  }
  lock.unlock();
  m_queued.notify_one();
}

void ItemTasks::wait() {
  std::unique_lock lock(m_mutex);
  m_ended.wait(lock, [this] { return m_pending == 0; });
  if (m_thrown) std::rethrow_exception(std::exchange(m_thrown, nullptr));
}

std::exception_ptr ItemTasks::run(const std::function<void()>& task) {
  try {
    const base::Permit permit(m_permits);
    task();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

void ItemTasks::work() {
  std::unique_lock lock(m_mutex);
  while (true) {
    m_queued.wait(lock, [this] { return m_closing || !m_queue.empty(); });
    if (m_queue.empty()) return;
    auto task = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    const auto thrown = run(task);
    task = nullptr;
    lock.lock();
    if (thrown && !m_thrown) m_thrown = thrown;
    --m_pending;
    if (m_pending == 0 || (m_submitter_waits && room_for_batch())) m_ended.notify_all();
  }
}

}  // namespace halvora::workloads::kit
