// Quorvel copying a public-folder tree of 5,000 items (ten folders of 500 messages of about 3 KB)
// through the fake EWS service, every request of which waits 20 ms as a real service would.
// Reports items per second and Quorvel's own peak memory (the largest child this process reaped).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "ews_store.hpp"
#include "fake_cloud.hpp"
#include "halvora/base/posix_process_launcher.hpp"

namespace {

using namespace halvora;

// 10 folders x 500 items give the 5,000 items that the rate below is based on.
constexpr int k_folders = 10;
constexpr int k_items_per_folder = 500;
constexpr std::chrono::milliseconds k_latency{20};
constexpr const char* k_admin = "admin@source.example";

// Seeds the source tree in this process, then runs the copy as a child process for each pass,
// handing it the tokens on its standard input and the service URLs in its environment.
void QuorvelPublicFolderCopy(benchmark::State& state) {
  fake::FakeCloud cloud;
  {
    auto lock = cloud.lock();
    auto& pf = cloud.source().state<fake::EwsStore>();
    // Called on both tenants for the effect on the store; the returned root is not used.
    pf.mailbox_root(k_admin);
    cloud.destination().state<fake::EwsStore>().mailbox_root(k_admin);
    const std::string body(3'000, 'x');
    for (int f = 0; f < k_folders; ++f) {
      const auto folder = pf.add_folder(pf.public_root(), "Folder " + std::to_string(f));
      for (int i = 0; i < k_items_per_folder; ++i) {
        // The blank line ends the header, so each item is a one-line subject followed by the
        // 3,000-byte body.
        pf.add_item(folder, "Subject: item " + std::to_string(i) + "\r\n\r\n" + body);
      }
    }
  }
  cloud.faults().add(fake::Fault::latency(k_latency).on("ews", "", ".*").times(-1));
  base::PosixProcessLauncher launcher(QUORVEL_DIR);
  // The tokens are joined into the JSON without escaping, so they must hold no quote or backslash.
  const std::string input =
      R"({"source_token":")" + cloud.issue_token(fake::k_source_tenant, fake::k_exchange_resource) +
      R"(","dest_token":")" +
      cloud.issue_token(fake::k_destination_tenant, fake::k_exchange_resource) + R"("})";
  // The output callback holds this by reference, so it is declared outside the loop and read only
  // after the child has been waited for. It adds up over all passes.
  std::size_t lines = 0;
  for (auto _ : state) {
    // The order after the start matters: the input line is written, then the pipe is closed so the
    // child sees the end of its input, and only then is it waited for.
    auto child =
        launcher.start("Quorvel", {"--mode", "migrate_pf", "--mailbox", k_admin, "--stdin"},
                       [&](std::string_view) { ++lines; },
                       {{"HALVORA_EWS_URL", cloud.settings().ews_url},
                        {"HALVORA_AUTODISCOVER_URL", cloud.settings().autodiscover_url}});
    if (!child) {
      state.SkipWithError(child.error().text.c_str());
      return;
    }
    (void)(*child)->write_stdin(input + "\n");
    (*child)->close_stdin();
    (*child)->wait();
  }
  // The kernel counts only children that have ended and been waited for, so this must follow the
  // loop.
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  // A rate counter is divided by the elapsed time: 5,000 items in 50 s would show as 100.
  state.counters["items_per_s"] = benchmark::Counter(
      static_cast<double>(k_folders * k_items_per_folder) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  // Linux gives this peak in KiB, hence the division by 1,024.
  state.counters["quorvel_peak_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["records"] = static_cast<double>(lines);
}
BENCHMARK(QuorvelPublicFolderCopy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
