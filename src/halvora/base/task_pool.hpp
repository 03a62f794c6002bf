#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace halvora::base {

// Runs tasks on threads that are created on demand and reused when idle. There is no cap on the
// number of threads: a task that waits for others (a migration run waiting on its copies, a
// request held open for hours) can never starve them. A thread that has waited `idle_keep` for
// work ends, so a burst of tasks does not leave its threads behind.
class TaskPool {
 public:
  static constexpr std::chrono::milliseconds k_default_idle_keep{30'000};

  explicit TaskPool(std::chrono::milliseconds idle_keep = k_default_idle_keep)
      : m_idle_keep(idle_keep) {}
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  // Waits for every task that was spawned to end, then for every thread.
  ~TaskPool();

  void spawn(std::function<void()> task);

  // Blocks until no task is queued or running.
  void wait_idle();

  // The threads alive now, busy or idle.
  std::size_t thread_count();

 private:
  void worker_loop();

  const std::chrono::milliseconds m_idle_keep;
  std::mutex m_mutex;
  std::condition_variable m_work_ready;
  std::condition_variable m_all_idle;
  std::condition_variable m_thread_ended;
  std::deque<std::function<void()>> m_queue;
  std::size_t m_threads = 0;
  std::size_t m_idle = 0;
  std::size_t m_running = 0;
  bool m_stopping = false;
};

}  // namespace halvora::base
