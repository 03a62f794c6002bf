// The Power BI bulk export against the fake Power BI on loopback with 20 ms of latency on every
// request: 200 reports of 20 MiB (and of 2 MiB, to show that memory does not follow the file
// size) streamed into a folder, with the task's throughput and peak memory. The fake cloud runs
// in a child process, so the memory measured is the export's alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fake_cloud.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/export/bulk_tasks.hpp"
#include "mapping_call.hpp"
#include "powerbi_store.hpp"
#include "process_memory.hpp"

namespace {

using namespace halvora;

constexpr int k_reports = 200;
constexpr std::uint64_t k_large = 20ull * 1024 * 1024;
constexpr std::uint64_t k_small = 2ull * 1024 * 1024;
constexpr std::chrono::milliseconds k_latency{20};

std::vector<std::string> g_address;  // login URL, Power BI URL

// The source tenant holds the 20 MiB reports, the destination tenant the 2 MiB ones.
std::vector<std::string> seed_cloud(fake::FakeCloud& cloud) {
  {
    auto guard = cloud.lock();
    for (auto* tenant : {&cloud.source(), &cloud.destination()}) {
      const auto size = tenant == &cloud.source() ? k_large : k_small;
      auto& store = tenant->state<fake::PowerBiStore>();
      for (int i = 0; i < k_reports; ++i) {
        store.add_report(*tenant, "Report " + std::to_string(i),
                         fake::Blob::generated(size, static_cast<std::uint32_t>(i)));
      }
    }
  }
  cloud.faults().add(fake::Fault::latency(k_latency).on("powerbi", "", ".*").times(-1));
  const auto settings = cloud.settings();
  return {settings.login_url, settings.powerbi_url};
}

void BM_BulkExport(benchmark::State& state) {
  const bool large = state.range(0) == 1;
  const auto size = large ? k_large : k_small;
  auto settings = base::Settings::defaults();
  settings.login_url = g_address[0];
  settings.powerbi_url = g_address[1];
  const auto dir =
      std::filesystem::temp_directory_path() / ("powerbi_bench." + std::to_string(getpid()));
  const auto folder = dir / "reports";
  bench::CountingSink events;
  long peak_growth_kib = 0;
  std::size_t not_migrated = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::create_directories(folder);
    auto reports = std::make_shared<engine::ReportStore>(
        dir / engine::k_reports_file_name, std::vector<engine::MigrationReport>{},
        base::system_clock(), base::real_sleeper());
    exports::PowerBiBulkTasks tasks(
        {events, reports, settings, base::system_clock(), base::real_sleeper()});
    const nlohmann::json credential = {
        {"type", "ClientSecret"},
        {"tenant_id", large ? fake::k_source_tenant : fake::k_destination_tenant},
        {"client_id", large ? "source-app" : "destination-app"},
        {"client_secret", large ? "source-secret" : "destination-secret"},
        {"token", ""},
        {"expires_at", 0}};
    const nlohmann::json args = {{"sourceAuth", credential}, {"saveDir", folder.string()}};
    const bench::PeakGrowth growth;
    state.ResumeTiming();

    const auto id = tasks.export_powerbi_reports(base::CommandArgs(args, "bench"));
    tasks.wait_idle();

    state.PauseTiming();
    peak_growth_kib = std::max(peak_growth_kib, growth.kib());
    for (const auto& report : reports->reports_with_live_durations()) {
      if (!id || report.id != *id || report.logs.size() != k_reports) ++not_migrated;
      for (const auto& entry : report.logs) not_migrated += entry.status != "Migrated";
    }
    reports->stop();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  if (not_migrated != 0) state.SkipWithError("reports were not exported");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_reports * size));
  state.counters["report_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_growth_kib) / 1024.0;
}
BENCHMARK(BM_BulkExport)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const halvora::bench::CloudProcess cloud(seed_cloud);
  g_address = cloud.lines();
  if (g_address.size() != 2) return 1;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
