// The SharePoint workload against the fake cloud on loopback with 20 ms of latency on every Graph
// request: a site with one list of 5,000 items and 2,000 small files in its default library,
// copied into a new destination site at 4 and 16 permits. Items per second counts list items and
// files together. The fake cloud runs in a child process.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "cloud_process.hpp"
#include "drive_store.hpp"
#include "fake_cloud.hpp"
#include "halvora/auth/shared_credential.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/workloads/sharepoint/sharepoint.hpp"
#include "mapping_call.hpp"
#include "site_store.hpp"

namespace {

using namespace halvora;

constexpr int k_items = 5000;
constexpr int k_folders = 20;
constexpr int k_files_per_folder = 100;
constexpr std::size_t k_file_size = 4096;
constexpr std::chrono::milliseconds k_latency{20};
// Must cover the runs registered below: two arguments with one iteration each use two sites. Main
// also checks the number of lines from the child against it.
constexpr int k_destinations = 2;  // one fresh destination site per measured run

// Filled by position from the lines the child process sends back, so the member order must follow
// the order in which seed_cloud lists them.
struct CloudAddress {
  std::string login_url;
  std::string graph_url;
  std::string source_site;
  std::vector<std::string> dest_sites;
};
// Set in main before the benchmarks run and only read afterwards.
CloudAddress g_address;

// Runs in the child process, so the text lines it returns are the only way the addresses and site
// ids reach the benchmark.
std::vector<std::string> seed_cloud(fake::FakeCloud& cloud) {
  std::vector<std::string> lines;
  {
    auto guard = cloud.lock();
    auto& source = fake::add_site(cloud.source(), "Projects", "projects");
    const auto site_id = source.object["id"].get<std::string>();
    // The drive store is addressed by this prefixed key, so the files land in the site's default
    // library and not in some user's drive.
    const auto library = "drive:" + fake::default_drive_id(source);
    auto& drive = cloud.source().state<fake::DriveStore>();
    for (int f = 0; f < k_folders; ++f) {
      const auto folder = drive.add_folder(library, "root", "folder " + std::to_string(f));
      for (int i = 0; i < k_files_per_folder; ++i) {
        // The seed is the file's index within its folder, so "file 7.txt" is generated from the
        // same arguments in all 20 folders. The 2,000 files come to about 7.8 MiB.
        drive.add_file(library, folder, "file " + std::to_string(i) + ".txt",
                       fake::Blob::generated(k_file_size, static_cast<std::uint32_t>(i)));
      }
    }
    auto& list = fake::add_list(cloud.source(), site_id, "Tracker");
    fake::add_list_column(list, "Status", "choice", {{"choices", {"Open", "Closed"}}});
    fake::add_list_column(list, "Estimate", "number");
    for (int i = 0; i < k_items; ++i) {
      // Item 7, for example, gets the title "Item 7", the status "Closed" and the estimate 7; the
      // two statuses are the choices declared for the column.
      fake::add_list_item(list, {{"Title", "Item " + std::to_string(i)},
                                 {"Status", i % 2 == 0 ? "Open" : "Closed"},
                                 {"Estimate", i}});
    }
    const auto settings = cloud.settings();
    // The three fixed lines come first and the destination ids after them; main relies on this
    // order.
    lines = {settings.login_url, settings.graph_url, site_id};
    for (int d = 0; d < k_destinations; ++d) {
      const auto name = "projects" + std::to_string(d);
      lines.push_back(fake::add_site(cloud.destination(), name, name).object["id"]);
    }
  }
  // Added once the seeding is done, for every method, so uploads and list writes wait as reads do.
  cloud.faults().add(fake::Fault::latency(k_latency).on("graph", "", ".*").times(-1));
  return lines;
}

// Runs the workload for one site mapping as a run does; gives how many entries were not
// "Migrated".
std::size_t run_site(const std::string& dest_site, int permits_count) {
  // New stores for each call, so no report or delta state of an earlier run carries over into this
  // one.
  bench::RunStores stores(g_address.login_url, g_address.graph_url, "sharepoint_bench");
  engine::MigrationConfig config;
  // The permit count goes in twice: here as the text of the option, and below as the number given
  // to the mapping call.
  config.concurrent_threads = std::to_string(permits_count);
  config.content_to_migrate = {"Document Libraries & Files", "Generic Lists & Items"};
  const engine::MappedUser mapping{g_address.source_site, "https://source/sites/projects",
                                   dest_site, "https://destination/sites/projects"};
  bench::MappingCall run(stores.http, stores.events, "sharepoint", mapping, config, permits_count,
                         stores.reports, *stores.delta, stores.settings);
  (void)workloads::sharepoint::migrate_sharepoint(run.scope());
  // The workload's own result is dropped; success is judged from the log entries of this run's
  // report.
  std::size_t not_migrated = 0;
  for (const auto& report : stores.reports.reports_with_live_durations()) {
    if (report.id != run.report_id()) continue;
    for (const auto& entry : report.logs) {
      // Each comparison adds 0 or 1. Folder entries are left out, so a folder with another status
      // does not fail the run.
      not_migrated += entry.status != "Migrated" && entry.item_type != "Folder";
    }
  }
  return not_migrated;
}

void BM_Site(benchmark::State& state) {
  const int permits = static_cast<int>(state.range(0));
  // Static because the library calls this function anew for each argument: the run with 4 permits
  // takes site 0 and the one with 16 takes site 1. Starting again at 0 would copy into a site that
  // is already filled.
  static std::size_t next_destination = 0;
  for (auto _ : state) {
    // Reached when more runs are asked for than sites were seeded; two repetitions of both
    // arguments would need four.
    if (next_destination >= g_address.dest_sites.size()) {
      state.SkipWithError("no fresh destination site left");
      break;
    }
    // The index moves on even when the run fails, so a partly filled site is not used again.
    if (run_site(g_address.dest_sites[next_destination++], permits) != 0) {
      state.SkipWithError("entries not migrated");
    }
  }
  // 5,000 list items and 20 x 100 files make 7,000; the folders are not counted.
  const auto items = static_cast<double>(k_items + k_folders * k_files_per_folder);
  state.counters["items_per_s"] = benchmark::Counter(
      items * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Site)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Lives until main returns, so the fake cloud outlasts all the runs.
  const halvora::bench::CloudProcess cloud(seed_cloud);
  const auto& lines = cloud.lines();
  // Three fixed lines and two sites make five. Any other number means the seeding did not deliver,
  // and the indexing below would not hold.
  if (lines.size() != 3 + k_destinations) return 1;
  g_address = {lines[0], lines[1], lines[2], {lines.begin() + 3, lines.end()}};

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
