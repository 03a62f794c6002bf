// The page's round trip: an inline command answered by the loopback server over one kept-alive
// connection, as a browser sends its calls, against a new connection per call; the same call
// while other local processes hold connections without the secret; and the memory that large
// command bodies take while they are read and keep afterwards.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "halvora/app/app_context.hpp"
#include "halvora/app/loopback_server.hpp"
#include "halvora/app/permissions.hpp"
#include "halvora/app/serve_shell.hpp"
#include "halvora/base/posix_process_launcher.hpp"
#include "halvora/base/settings.hpp"
#include "process_memory.hpp"

namespace {

using namespace halvora;
using namespace std::chrono_literals;

constexpr const char* k_secret = "b3e7c0de5ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e7";

Result<registry::CommandAnswer> ping(registry::CommandCall&) { return "pong"; }

constexpr std::array k_rows{registry::Command{"ping", registry::Runs::inline_on_strand, ping}};

struct Served {
  app::EventHub events;
  base::Settings settings = base::Settings::defaults();
  base::PosixProcessLauncher launcher;
  registry::AppHandle handle{events, settings, launcher, [](int) {}};
  base::TaskPool tasks;
  app::Dispatcher dispatcher{k_rows, handle, tasks};
  app::PermissionSet permissions = app::build_permission_set();
  app::ServeShell shell_parts;
  app::SystemUrlOpener urls;
  app::ShellOperations shell{
      {app::k_identity, permissions, shell_parts, shell_parts, urls, events}};
  app::AssetTable assets = app::embedded_assets();
  app::LoopbackServer server{{assets, dispatcher, shell, events}, base::Secret(k_secret)};

  Served() {
    (void)server.bind(0);
    server.start();
  }
  ~Served() { server.stop(); }
};

Served& served() {
  static Served instance;
  return instance;
}

httplib::Client page_client() {
  httplib::Client client("127.0.0.1", served().server.port());
  // As a browser does: the client's own writes are not held back either.
  client.set_tcp_nodelay(true);
  client.set_read_timeout(120s);
  client.set_connection_timeout(120s);
  client.set_default_headers({{"X-Halvora-Secret", k_secret}});
  return client;
}

void call(benchmark::State& state, httplib::Client& client, const std::string& body = "{}") {
  const auto answer = client.Post("/ipc/ping", body, "application/json");
  if (!answer || answer->status != 200) state.SkipWithError("the command was not answered");
}

void BM_InlineCommandKeptAlive(benchmark::State& state) {
  auto client = page_client();
  client.set_keep_alive(true);
  for (auto _ : state) call(state, client);
}
BENCHMARK(BM_InlineCommandKeptAlive)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_InlineCommandNewConnection(benchmark::State& state) {
  for (auto _ : state) {
    auto client = page_client();
    call(state, client);
  }
}
BENCHMARK(BM_InlineCommandNewConnection)->UseRealTime()->Unit(benchmark::kMillisecond);

// What any local process can do without the secret: hold `idle` connections that send nothing
// and `slow` ones that send a request head a byte a second, opening again each one the server
// closes, for as long as the flood lives.
class Flood {
 public:
  Flood(std::uint16_t port, std::size_t idle, std::size_t slow) : m_port(port) {
    m_sockets.resize(idle + slow, -1);
    m_slow_from = idle;
    for (std::size_t i = 0; i < m_sockets.size(); ++i) open(i);
    m_thread = std::jthread([this](std::stop_token stop) { keep(stop); });
  }
  ~Flood() {
    m_thread.request_stop();
    m_thread.join();
    for (const int socket : m_sockets) ::close(socket);
  }
  std::size_t reopened() const { return m_reopened; }

 private:
  void open(std::size_t i) {
    if (m_sockets[i] >= 0) ::close(m_sockets[i]);
    m_sockets[i] = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(m_sockets[i], reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (i >= m_slow_from) {
      const std::string start =
          "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\nX-Slow: ";
      (void)::send(m_sockets[i], start.data(), start.size(), MSG_NOSIGNAL);
    }
  }

  void keep(std::stop_token stop) {
    auto next_byte = std::chrono::steady_clock::now();
    std::vector<pollfd> watched(m_sockets.size());
    char dropped[4096];
    while (!stop.stop_requested()) {
      for (std::size_t i = 0; i < m_sockets.size(); ++i) watched[i] = {m_sockets[i], POLLIN, 0};
      (void)::poll(watched.data(), watched.size(), 100);
      for (std::size_t i = 0; i < watched.size(); ++i) {
        if (watched[i].revents == 0) continue;
        if (::recv(m_sockets[i], dropped, sizeof dropped, MSG_DONTWAIT) > 0) continue;
        open(i);
        ++m_reopened;
      }
      if (std::chrono::steady_clock::now() < next_byte) continue;
      next_byte += 1s;
      for (std::size_t i = m_slow_from; i < m_sockets.size(); ++i) {
        (void)::send(m_sockets[i], "a", 1, MSG_NOSIGNAL);
      }
    }
  }

  std::uint16_t m_port;
  std::vector<int> m_sockets;
  std::size_t m_slow_from = 0;
  std::atomic<std::size_t> m_reopened{0};
  std::jthread m_thread;
};

// The flood needs a descriptor per connection on both ends, in this one process.
void raise_open_file_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The page's command on a new connection, as after a reload or a lost event stream, while 2,000
// idle and 130 slow connections are held open. A call not answered within a minute counts as
// unanswered.
void BM_InlineCommandDuringFlood(benchmark::State& state) {
  raise_open_file_limit();
  Flood flood(served().server.port(), 2'000, 130);
  // Past the server's idle and head deadlines: what it closes is opened again meanwhile.
  std::this_thread::sleep_for(7s);
  std::size_t unanswered = 0;
  for (auto _ : state) {
    auto client = page_client();
    client.set_read_timeout(60s);
    client.set_connection_timeout(60s);
    const auto answer = client.Post("/ipc/ping", "{}", "application/json");
    if (!answer || answer->status != 200) ++unanswered;
  }
  state.counters["unanswered"] = static_cast<double>(unanswered);
  state.counters["reopened"] = static_cast<double>(flood.reopened());
}
BENCHMARK(BM_InlineCommandDuringFlood)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// 20 command bodies of 60 MB at once, with the secret: how far memory peaks while they are read,
// and how much of it the process keeps once they are answered.
void BM_LargeBodiesInParallel(benchmark::State& state) {
  const std::string body = nlohmann::json{{"text", std::string(60'000'000, 'x')}}.dump();
  for (auto _ : state) {
    const long before = bench::status_kib("VmRSS:");
    bench::PeakGrowth peak;
    std::vector<std::jthread> senders;
    for (int i = 0; i < 20; ++i) {
      senders.emplace_back([&] {
        auto client = page_client();
        // Sent from the one body without a copy per request, so that the figures are the
        // server's.
        (void)client.Post(
            "/ipc/ping", body.size(),
            [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
              return sink.write(body.data() + offset, length);
            },
            "application/json");
      });
    }
    senders.clear();
    state.counters["peak_MiB"] = peak.mib();
    state.counters["kept_MiB"] = static_cast<double>(bench::status_kib("VmRSS:") - before) / 1024.0;
  }
}
BENCHMARK(BM_LargeBodiesInParallel)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
