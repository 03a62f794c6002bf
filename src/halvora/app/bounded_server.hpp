#pragma once

#include <httplib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "halvora/app/request_head.hpp"
#include "halvora/base/clock.hpp"
#include "halvora/base/task_pool.hpp"

namespace halvora::app {

// Which requests wait for a worker.
enum class Lane {
  reserved,  // served at once, however many other requests wait
  ordinary,  // at most ConnectionLimits::ordinary_workers at once, the others in turn
};

// Half of the process's open-file limit, at most 4,096: the rest stays for the files and
// connections of the work itself.
std::size_t default_max_open_connections();

struct ConnectionLimits {
  // Connections open at once. For one more, the server closes first a connection closing after
  // a refusal, then the one idle the longest, then the one whose head has been arriving the
  // longest, then the one waiting longest for an ordinary worker; with none of these, the new
  // one. A connection whose request is being served is never closed for another.
  std::size_t max_open = default_max_open_connections();
  std::size_t ordinary_workers = 16;
  // A request head arrives whole within this time from its first byte, or gets 408.
  std::chrono::milliseconds head_deadline{5'000};
  // How long a connection may wait for its first or next request.
  std::chrono::milliseconds idle_timeout{5'000};
  // How long an answer waits for its client to take more of it.
  std::chrono::milliseconds write_timeout{5'000};
};

// An HTTP server for a local page that any other local process can reach as well.
//
// One thread watches every connection that is not being served: it accepts, reads request heads
// as their bytes arrive (bounded: 414 for a long request line, 431 for long, many or large header
// lines), refuses ambiguous framing (see body_framing) and times out idle connections and heads
// that do not arrive whole in time. Only a whole head reaches a worker, on the lane that the
// classifier gives it, so that neither idle nor slow connections hold a thread, and the accepting
// never waits for anyone. A worker serves one request and hands a kept-alive connection back to
// the watcher; kept-alive connections serve any number of requests while they are not idle too
// long. A request whose body was not read whole ends its connection. TCP_NODELAY is set on every
// accepted socket: answers are small and a kept-alive connection must not wait for delayed
// acknowledgements.
//
// When the process runs out of descriptors, the watcher closes a connection in the order of
// ConnectionLimits::max_open and accepts again; with none to close, it stops accepting for a
// moment and the new connections wait in the listen queue.
class BoundedServer : public httplib::Server {
 public:
  using Classifier = std::function<Lane(const RequestHead&)>;

  BoundedServer(ConnectionLimits limits, const base::Clock& clock, Classifier classifier);
  ~BoundedServer() override;

  // Serves the socket that bind_to_port made, until stop_serving; then closes every connection
  // that is not being served and waits for the requests being served to end.
  void serve();
  // Safe from any thread, before or during serve.
  void stop_serving();

 private:
  class Connection;
  enum class Phase { lingering, idle, head, queued };
  enum class Ending { close, keep, linger };

  struct Watched {
    std::unique_ptr<Connection> connection;
    Phase phase = Phase::idle;
    std::chrono::steady_clock::time_point deadline;
    std::list<int>::iterator place;
  };
  struct Returned {
    std::unique_ptr<Connection> connection;
    Lane lane;
    Ending ending;
  };

  // The watcher's steps (its thread only).
  void accept_waiting();
  void watch(std::unique_ptr<Connection> connection, Phase phase);
  void move_to(Watched& watched, Phase phase);
  std::chrono::steady_clock::time_point deadline_of(Phase phase) const;
  std::unique_ptr<Connection> unwatch(int socket);
  void close_watched(int socket);
  bool close_one_for_another();
  void on_readable(int socket);
  void scan_head(int socket);
  void refuse(int socket, int status);
  void dispatch(std::unique_ptr<Connection> connection, Lane lane);
  void start_worker(std::unique_ptr<Connection> connection, Lane lane);
  void take_returned();
  void expire();
  int wait_timeout() const;
  void pause_accepting();
  void close_all_watched();

  // A worker's.
  void serve_request(std::unique_ptr<Connection> connection, Lane lane);
  void hand_back(Returned returned);

  ConnectionLimits m_limits;
  const base::Clock& m_clock;
  Classifier m_classifier;
  int m_epoll = -1;
  int m_wake = -1;
  std::atomic<bool> m_stop{false};

  std::unordered_map<int, Watched> m_watched;
  std::array<std::list<int>, 4> m_by_phase;  // oldest first, by Phase
  std::size_t m_open = 0;                    // watched and being served
  std::size_t m_ordinary_busy = 0;
  std::chrono::steady_clock::time_point m_accept_paused_until{};
  bool m_accept_paused = false;

  std::mutex m_returned_mutex;
  std::vector<Returned> m_returned;
  base::TaskPool m_workers;
};

}  // namespace halvora::app
