#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "halvora/base/semaphore.hpp"

namespace halvora::workloads::kit {

// Exchange Online serves at most this many requests at once for one mailbox.
inline constexpr std::size_t k_mailbox_requests_in_flight = 4;

// The copies of one collection's items, several at once: each task holds one permit of the run
// while it runs, and at most `max_in_flight` run together, each worker taking the next queued
// task as it ends one. submit() waits while that many are running or queued and `ahead` more are
// queued, so a long listing never piles up in memory; tasks queued ahead let the submitter list
// the next items while every worker is busy. A submitter that waits for room is woken once there
// is room for a quarter of `ahead` (at least one), and queues that many in one go rather than
// waking at the end of every task. Tasks end in any order; each must report its own item. With a
// limit of one and nothing ahead, submit() runs each task itself, in the order given. Not for
// nested use: a task never submits.
class ItemTasks {
 public:
  ItemTasks(base::PermitPool& permits, std::size_t max_in_flight, std::size_t ahead = 0);
  // Waits for every task submitted.
  ~ItemTasks();
  ItemTasks(const ItemTasks&) = delete;
  ItemTasks& operator=(const ItemTasks&) = delete;

  void submit(std::function<void()> task);
  // Returns once every task submitted so far has ended; rethrows the first exception a task let
  // out, so it reaches the run as a handler's would.
  void wait();

 private:
  void work();
  // Whether the queue and the workers hold as many tasks as they may.
  bool full() const { return m_pending >= m_most_held; }
  // Whether there is room for a batch of tasks.
  bool room_for_batch() const { return m_pending + m_batch <= m_most_held; }
  // Runs the task under one permit; what it threw, if anything.
  std::exception_ptr run(const std::function<void()>& task);

  base::PermitPool& m_permits;
  const std::size_t m_max_in_flight;
  const std::size_t m_most_held;  // running or queued at once
  const std::size_t m_batch;      // the room a waiting submitter is woken for
  std::mutex m_mutex;
  // Each wakes only those it concerns: a task queued wakes one idle worker; the end of the last
  // task, or of a task that leaves room for a batch while the submitter waits, wakes it.
  std::condition_variable m_queued;
  std::condition_variable m_ended;
  std::deque<std::function<void()>> m_queue;
  std::size_t m_pending = 0;       // queued or running
  bool m_submitter_waits = false;  // for room
  bool m_closing = false;
  std::exception_ptr m_thrown;
  std::vector<std::thread> m_workers;
};

}  // namespace halvora::workloads::kit
