#include "halvora/base/task_pool.hpp"

#include <exception>
#include <iostream>
#include <thread>

namespace halvora::base {

TaskPool::~TaskPool() {
  std::unique_lock lock(m_mutex);
  m_all_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
  m_stopping = true;
  m_work_ready.notify_all();
  // A thread counts itself out, under the lock, as the last thing it does with the pool.
  m_thread_ended.wait(lock, [this] { return m_threads == 0; });
}

void TaskPool::spawn(std::function<void()> task) {
  std::unique_lock lock(m_mutex);
  m_queue.push_back(std::move(task));
  if (m_idle >= m_queue.size()) {
    lock.unlock();
    m_work_ready.notify_one();
    return;
  }
  ++m_threads;
  std::thread([this] { worker_loop(); }).detach();
}

void TaskPool::wait_idle() {
  std::unique_lock lock(m_mutex);
  m_all_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

std::size_t TaskPool::thread_count() {
  std::lock_guard lock(m_mutex);
  return m_threads;
}

void TaskPool::worker_loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    ++m_idle;
    const bool woken =
        m_work_ready.wait_for(lock, m_idle_keep, [this] { return m_stopping || !m_queue.empty(); });
    --m_idle;
    if (!woken || m_queue.empty()) break;  // idle for too long, or the pool ends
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
    task = nullptr;  // what the task holds is released before the pool can be seen idle
    lock.lock();
    --m_running;
    if (m_queue.empty() && m_running == 0) m_all_idle.notify_all();
  }
  --m_threads;
  m_thread_ended.notify_all();
}

}  // namespace halvora::base
