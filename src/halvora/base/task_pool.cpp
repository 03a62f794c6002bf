#include "halvora/base/task_pool.hpp"

#include <exception>
#include <iostream>

namespace halvora::base {

TaskPool::~TaskPool() {
  {
    std::unique_lock lock(m_mutex);
    m_all_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
    m_stopping = true;
  }
  m_work_ready.notify_all();
  m_threads.clear();
}

void TaskPool::spawn(std::function<void()> task) {
  std::unique_lock lock(m_mutex);
  m_queue.push_back(std::move(task));
  if (m_idle >= m_queue.size()) {
    lock.unlock();
    m_work_ready.notify_one();
    return;
  }
  m_threads.emplace_back([this] { worker_loop(); });
}

void TaskPool::wait_idle() {
  std::unique_lock lock(m_mutex);
  m_all_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void TaskPool::worker_loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    ++m_idle;
    m_work_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    --m_idle;
    if (m_queue.empty()) return;
    auto task = std::move(m_queue.front());
    m_queue.pop_front();
    ++m_running;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& error) {
      // Exceptions never cross module boundaries; one that escapes a task is a defect, but it
      // must not take the whole application down with it.
      std::cerr << "task ended by an exception: " << error.what() << '\n';
    } catch (...) {
      std::cerr << "task ended by an unknown exception\n";
    }
    lock.lock();
    --m_running;
    if (m_queue.empty() && m_running == 0) m_all_idle.notify_all();
  }
}

}  // namespace halvora::base
