#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace halvora::base {

// Runs tasks on threads that are created on demand and reused when idle. There is no cap on the
// number of threads: a task that waits for others (a migration run waiting on its copies, a
// request held open for hours) can never starve them.
class TaskPool {
 public:
  TaskPool() = default;
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  // Waits for every task that was spawned to end.
  ~TaskPool();

  void spawn(std::function<void()> task);

  // Blocks until no task is queued or running.
  void wait_idle();

 private:
  void worker_loop();

  std::mutex m_mutex;
  std::condition_variable m_work_ready;
  std::condition_variable m_all_idle;
  std::deque<std::function<void()>> m_queue;
  std::vector<std::jthread> m_threads;
  std::size_t m_idle = 0;
  std::size_t m_running = 0;
  bool m_stopping = false;
};

}  // namespace halvora::base
