// The cost of logging one large run into the report store, with and without a long history of
// earlier runs in the file. Each logged item only appends to memory and asks for a save; the
// writer coalesces, so the time and the bytes written per item must not grow with the history.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "halvora/base/clock.hpp"
#include "halvora/base/uuid.hpp"
#include "halvora/engine/report_file.hpp"
#include "halvora/engine/report_store.hpp"

namespace halvora::engine {
namespace {

constexpr int k_items = 100'000;

MigrationConfig run_config() {
  MigrationConfig config;
  config.delta_migration = true;
  config.items_to_migrate = {"Mails", "Calendars", "Contacts",
                             "Tasks", "Notes",     "Rules & Permissions"};
  config.processing_options = {"Maintain folder hierarchy"};
  config.modified_date_filter = "Migrate All Files";
  config.version_history = "Latest Version Only";
  config.concurrent_threads = "Standard (Recommended)";
  config.error_threshold = "Stop after 100 errors";
  return config;
}

std::string subject(int i) { return "Re: quarterly planning, item " + std::to_string(i); }

// Streams a history of earlier completed runs into the file, one report at a time.
void write_history(const std::filesystem::path& path, int runs, int items_per_run) {
  std::ofstream out(path, std::ios::binary);
  out << '[';
  for (int r = 0; r < runs; ++r) {
    MigrationReport report{
        .id = base::new_uuid_v4(),
        .workload = "mailboxes",
        .mapping = "user" + std::to_string(r) + "@source.example \u2794 user@dest.example",
        .source_type = "Business",
        .dest_type = "Business",
        .config = run_config(),
        .items_count = static_cast<std::uint64_t>(items_per_run),
        .data_size = "Calculating...",
        .status = "Completed",
        .duration = "42m 7s",
        .logs = {},
        .started = std::nullopt,
    };
    if (r > 0) out << ',';
    out << report_head_text(report);
    std::string log;
    for (int i = 0; i < items_per_run; ++i) {
      const MigrationLogEntry entry{"2024-03-01 10:00:00", "Message", subject(i), "Migrated",
                                    std::nullopt};
      append_log_entries_text(log, std::span(&entry, 1), static_cast<std::size_t>(i));
    }
    out << log << k_report_tail;
  }
  out << ']';
}

void BM_LogOneRun(benchmark::State& state) {
  const auto earlier_runs = static_cast<int>(state.range(0));
  const auto items_per_earlier_run = static_cast<int>(state.range(1));
  const auto dir =
      std::filesystem::temp_directory_path() / ("halvora-bench-" + base::new_uuid_v4());
  std::filesystem::create_directories(dir);
  write_history(dir / k_reports_file_name, earlier_runs, items_per_earlier_run);
  const auto history_bytes = std::filesystem::file_size(dir / k_reports_file_name);

  SaveStats stats;
  double logging_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = load_reports_on_setup(dir, base::system_clock(), base::real_sleeper());
    // The application loads the history at start, long before a run: let the writer make its
    // text and write it once before the clock starts.
    store->complete_report("no such report", "Completed");
    store->flush();
    const auto before = store->save_stats();
    state.ResumeTiming();

    const auto id = store->add_report({"mailboxes", "a@source.example \u2794 a@dest.example",
                                       "Business", "Business", run_config(), "Calculating..."});
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < k_items; ++i) {
      if (i % 100 == 99) {
        store->add_report_log(id, "Message", subject(i), "Failed",
                              "API Error 400 Bad Request: {\"error\":{\"code\":\"ErrorInvalid\"}}");
      } else {
        store->add_report_log(id, "Message", subject(i), "Migrated");
      }
    }
    logging_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    store->complete_report(id, "Completed");
    store->flush();

    state.PauseTiming();
    const auto after = store->save_stats();
    stats = {after.writes - before.writes, after.failed_writes - before.failed_writes,
             after.bytes_written - before.bytes_written};
    store.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);

  state.counters["history_MB"] = static_cast<double>(history_bytes) / 1e6;
  state.counters["writes"] = static_cast<double>(stats.writes);
  state.counters["written_MB"] = static_cast<double>(stats.bytes_written) / 1e6;
  state.counters["written_B_per_item"] = static_cast<double>(stats.bytes_written) / k_items;
  state.counters["log_ns_per_item"] = logging_seconds * 1e9 / k_items;
}

BENCHMARK(BM_LogOneRun)
    ->ArgNames({"earlier_runs", "items_per_earlier_run"})
    ->Args({0, 0})
    ->Args({50, 2'000})
    ->Args({50, 20'000})
    ->Args({50, 100'000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace halvora::engine

BENCHMARK_MAIN();
