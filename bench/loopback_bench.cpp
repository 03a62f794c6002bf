// The page's round trip: an inline command answered by the loopback server over one kept-alive
// connection, as a browser sends its calls, against a new connection per call.
#include <benchmark/benchmark.h>

#include <array>

#include "halvora/app/app_context.hpp"
#include "halvora/app/loopback_server.hpp"
#include "halvora/app/permissions.hpp"
#include "halvora/app/serve_shell.hpp"
#include "halvora/base/posix_process_launcher.hpp"
#include "halvora/base/settings.hpp"

namespace {

using namespace halvora;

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

void call(benchmark::State& state, httplib::Client& client) {
  const auto answer = client.Post("/ipc/ping", "{}", "application/json");
  if (!answer || answer->status != 200) state.SkipWithError("the command was not answered");
}

void BM_InlineCommandKeptAlive(benchmark::State& state) {
  httplib::Client client("127.0.0.1", served().server.port());
  client.set_keep_alive(true);
  // As a browser does: the client's own writes are not held back either.
  client.set_tcp_nodelay(true);
  client.set_default_headers({{"X-Halvora-Secret", k_secret}});
  for (auto _ : state) call(state, client);
}
BENCHMARK(BM_InlineCommandKeptAlive)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_InlineCommandNewConnection(benchmark::State& state) {
  for (auto _ : state) {
    httplib::Client client("127.0.0.1", served().server.port());
    client.set_tcp_nodelay(true);
    client.set_default_headers({{"X-Halvora-Secret", k_secret}});
    call(state, client);
  }
}
BENCHMARK(BM_InlineCommandNewConnection)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
