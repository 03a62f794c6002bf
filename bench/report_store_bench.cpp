// The cost of logging into the report store: one large run logged as fast as it can be, with and
// without a long history of earlier runs in the file (the time and the bytes written per item
// must not grow with the history), and a run paced as a real copy over a long history (what is
// written during the run against what the run adds).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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

// Bytes this process has handed to write() so far, whatever the file (the kernel's count).
std::uint64_t bytes_written_by_process() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

// A run that logs at a steady pace, as a long mailbox copy does, over a long history: what the
// store writes during the run against what the run adds to the file. The completion's one
// rewrite of the whole file is counted apart.
void BM_PacedRunOverLongHistory(benchmark::State& state) {
  const auto history_target = static_cast<std::uint64_t>(state.range(0)) * 1'000'000;
  const auto items_per_second = static_cast<int>(state.range(1));
  const auto seconds = static_cast<int>(state.range(2));
  const int items = items_per_second * seconds;
  const auto dir =
      std::filesystem::temp_directory_path() / ("halvora-bench-" + base::new_uuid_v4());
  std::filesystem::create_directories(dir);
  const auto file = dir / k_reports_file_name;
  // Earlier runs of 20,000 entries each, about 2.7 MB a run.
  constexpr int k_items_per_earlier_run = 20'000;
  write_history(file, 1, k_items_per_earlier_run);
  const auto per_run = std::filesystem::file_size(file);
  write_history(file, static_cast<int>(history_target / per_run), k_items_per_earlier_run);
  const auto history_bytes = std::filesystem::file_size(file);

  double written = 0;
  double appended = 0;
  double final_file = 0;
  double pace = 0;
  double rewrites = 0;
  for (auto _ : state) {
    auto store = load_reports_on_setup(dir, base::system_clock(), base::real_sleeper());
    store->complete_report("no such report", "Completed");  // the history's text made once
    const auto rewrites_before = store->save_stats().rewrites;
    const auto before = bytes_written_by_process();

    const auto id = store->add_report({"mailboxes", "a@source.example \u2794 a@dest.example",
                                       "Business", "Business", run_config(), "Calculating..."});
    const auto started = std::chrono::steady_clock::now();
    const auto step = std::chrono::microseconds(1'000'000 / items_per_second);
    for (int i = 0; i < items; ++i) {
      std::this_thread::sleep_until(started + i * step);
      store->add_report_log(id, "Message", subject(i), "Migrated");
    }
    pace =
        items / std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    store->complete_report(id, "Completed");

    written = static_cast<double>(bytes_written_by_process() - before);
    rewrites = static_cast<double>(store->save_stats().rewrites - rewrites_before);
    final_file = static_cast<double>(std::filesystem::file_size(file));
    appended = final_file - static_cast<double>(history_bytes);
    store.reset();
  }
  std::filesystem::remove_all(dir);

  state.counters["history_MB"] = static_cast<double>(history_bytes) / 1e6;
  state.counters["items_per_s"] = pace;
  state.counters["appended_kB"] = appended / 1e3;
  state.counters["written_MB"] = written / 1e6;
  state.counters["rewrites"] = rewrites;
  state.counters["written_per_appended"] = written / appended;
  // The goal: at most 4 once the completion's one rewrite of the file is set apart.
  state.counters["beyond_completion_per_appended"] = (written - final_file) / appended;
}

BENCHMARK(BM_PacedRunOverLongHistory)
    ->ArgNames({"history_MB", "items_per_s", "seconds"})
    ->Args({500, 200, 30})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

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
