// The drive copy against the fake cloud on loopback, with a few milliseconds of latency on every
// Graph request: 10,000 small files at 1, 4 and 16 permits (beside the latency-bound ideal), and
// one large file (256 MiB and 1 GiB) with the copy's peak memory. The fake cloud runs in a child
// process, so the memory measured is the copy's alone. HALVORA_BENCH_LARGE_MIB sets the larger
// file's size. The yardstick of the large file is a plain libcurl peer through the same fake.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cloud_process.hpp"
#include "drive_store.hpp"
#include "fake_cloud.hpp"
#include "halvora/auth/shared_credential.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/scope.hpp"
#include "halvora/workloads/drive/drive_copy.hpp"
#include "mapping_call.hpp"
#include "process_memory.hpp"

namespace {

using namespace halvora;

constexpr int k_small_folders = 100;
constexpr int k_small_per_folder = 100;
constexpr std::size_t k_small_size = 4096;
constexpr std::chrono::milliseconds k_latency{3};
// What a small file needs of Graph: one download (its content address) and one simple upload.
constexpr int k_requests_per_small_file = 2;

std::uint64_t large_size() {
  const char* mib = std::getenv("HALVORA_BENCH_LARGE_MIB");
  return (mib != nullptr ? std::stoull(mib) : 1024) * 1024 * 1024;
}
constexpr std::uint64_t k_medium_size = 256ull * 1024 * 1024;

struct CloudAddress {
  std::string login_url;
  std::string graph_url;
  std::string small_folder;
  std::string medium_folder;
  std::string large_folder;
  std::string medium_file;
  std::string large_file;
};
CloudAddress g_address;

// Seeds the fake cloud of the child process and gives its address and folders.
std::vector<std::string> seed_cloud(fake::FakeCloud& cloud) {
  std::string small;
  std::string medium;
  std::string large;
  std::string medium_file;
  std::string large_file;
  {
    auto guard = cloud.lock();
    auto& drive = cloud.source().state<fake::DriveStore>();
    small = drive.add_folder("alice", "root", "small");
    for (int f = 0; f < k_small_folders; ++f) {
      const auto folder = drive.add_folder("alice", small, "folder " + std::to_string(f));
      for (int i = 0; i < k_small_per_folder; ++i) {
        drive.add_file("alice", folder, "file " + std::to_string(i) + ".txt",
                       fake::Blob::generated(k_small_size, static_cast<std::uint32_t>(i)));
      }
    }
    medium = drive.add_folder("alice", "root", "medium");
    large = drive.add_folder("alice", "root", "large");
    medium_file =
        drive.add_file("alice", medium, "medium.bin", fake::Blob::generated(k_medium_size, 1));
    large_file =
        drive.add_file("alice", large, "large.bin", fake::Blob::generated(large_size(), 2));
    // Hashes are listed with each file: work them out before the clock runs.
    for (const auto& id : {medium_file, large_file}) drive.find(id)->content->digest();
  }
  cloud.faults().add(fake::Fault::latency(k_latency).on("graph", "", ".*").times(-1));
  const auto settings = cloud.settings();
  return {settings.login_url, settings.graph_url, small, medium, large, medium_file, large_file};
}

// One copy of a source folder into a new destination drive, as a run makes it.
struct Copy {
  base::Settings settings = base::Settings::defaults();
  net::HttpClient http;
  bench::CountingSink events;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("drive_bench." + std::to_string(getpid()));
  std::unique_ptr<engine::ReportStore> reports;
  std::unique_ptr<engine::DeltaStore> delta;

  Copy() {
    settings.login_url = g_address.login_url;
    settings.graph_url = g_address.graph_url;
    std::filesystem::create_directories(dir);
    reports = std::make_unique<engine::ReportStore>(dir / engine::k_reports_file_name,
                                                    std::vector<engine::MigrationReport>{},
                                                    base::system_clock(), base::real_sleeper());
    delta = engine::load_delta_tokens(dir, base::system_clock());
  }
  ~Copy() {
    reports->stop();
    std::filesystem::remove_all(dir);
  }

  // Gives how many entries were not "Migrated".
  std::size_t run(const std::string& source_folder, int permits_count) {
    static int destination = 0;
    const auto dest_user = "dest-" + std::to_string(++destination);
    engine::MigrationConfig config;
    config.concurrent_threads = std::to_string(permits_count);
    const engine::MappedUser mapping{"alice", "alice@source", dest_user, dest_user + "@dest"};
    bench::MappingCall run(http, events, "onedrive", mapping, config, permits_count, *reports,
                           *delta, settings);
    const auto v1 = settings.graph_url + "/v1.0/users/";
    workloads::drive::migrate_drive_items(
        run.scope(), {v1 + "alice/drive", source_folder, v1 + dest_user + "/drive", "root",
                      workloads::drive::DriveContent::files_and_folders});
    std::size_t not_migrated = 0;
    for (const auto& report : reports->reports_with_live_durations()) {
      if (report.id != run.report_id()) continue;
      for (const auto& entry : report.logs) not_migrated += entry.status != "Migrated";
    }
    return not_migrated;
  }
};

Copy& copy() {
  static Copy instance;
  return instance;
}

void BM_SmallFiles(benchmark::State& state) {
  const int permits = static_cast<int>(state.range(0));
  std::chrono::duration<double> elapsed{0};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (copy().run(g_address.small_folder, permits) != 0) state.SkipWithError("entries failed");
    elapsed += std::chrono::steady_clock::now() - start;
  }
  const auto files = static_cast<double>(k_small_folders * k_small_per_folder);
  state.counters["files_per_s"] = benchmark::Counter(
      files * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The latency-bound ideal: every permit busy with one request after another.
  const double ideal =
      permits / (k_requests_per_small_file * std::chrono::duration<double>(k_latency).count());
  state.counters["ideal_files_per_s"] = ideal;
  state.counters["of_ideal"] =
      files * static_cast<double>(state.iterations()) / elapsed.count() / ideal;
}
BENCHMARK(BM_SmallFiles)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_LargeFile(benchmark::State& state) {
  const bool medium = state.range(0) == 0;
  const auto size = medium ? k_medium_size : large_size();
  long peak_growth_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bench::PeakGrowth growth;
    state.ResumeTiming();
    if (copy().run(medium ? g_address.medium_folder : g_address.large_folder, 4) != 0) {
      state.SkipWithError("entries failed");
    }
    peak_growth_kib = std::max(peak_growth_kib, growth.kib());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["file_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_growth_kib) / 1024.0;
}
BENCHMARK(BM_LargeFile)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One libcurl handle kept for one host, as a command-line copy would keep its connection.
class PeerHandle {
 public:
  PeerHandle() : m_easy(curl_easy_init()) {
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, &m_body);
  }
  ~PeerHandle() { curl_easy_cleanup(m_easy); }
  PeerHandle(const PeerHandle&) = delete;
  PeerHandle& operator=(const PeerHandle&) = delete;

  CURL* get() { return m_easy; }
  std::string& body() { return m_body; }
  // Performs with these header lines; the status, 0 when the exchange failed.
  long perform(const std::vector<std::string>& headers) {
    curl_slist* list = nullptr;
    for (const auto& line : headers) list = curl_slist_append(list, line.c_str());
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, list);
    m_body.clear();
    long status = 0;
    if (curl_easy_perform(m_easy) == CURLE_OK) {
      curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    return status;
  }

 private:
  CURL* m_easy;
  std::string m_body;
};

// The peer: the download address resolved once, then each chunk downloaded as a range and
// uploaded, one after the other. Gives false when anything failed.
bool peer_copy(const base::Settings& settings, const std::string& file_id, std::uint64_t size) {
  static int copies = 0;
  const auto source = bench::source_app(settings);
  const auto dest = bench::destination_app(settings);
  const auto source_token = auth::get_valid_token(*source).value();
  const auto dest_token = auth::get_valid_token(*dest).value();

  PeerHandle graph;
  const auto content = settings.graph_url + "/v1.0/users/alice/drive/items/" + file_id + "/content";
  curl_easy_setopt(graph.get(), CURLOPT_URL, content.c_str());
  if (graph.perform({"Authorization: Bearer " + source_token.reveal()}) != 302) return false;
  char* location = nullptr;
  curl_easy_getinfo(graph.get(), CURLINFO_REDIRECT_URL, &location);
  if (location == nullptr) return false;
  const std::string download_url = location;

  const auto session = settings.graph_url + "/v1.0/users/peer-" + std::to_string(++copies) +
                       "/drive/root:/peer.bin:/createUploadSession";
  const std::string request = R"({"item":{"@microsoft.graph.conflictBehavior":"fail"}})";
  curl_easy_setopt(graph.get(), CURLOPT_URL, session.c_str());
  curl_easy_setopt(graph.get(), CURLOPT_POSTFIELDS, request.c_str());
  if (graph.perform({"Authorization: Bearer " + dest_token.reveal(),
                     "Content-Type: application/json"}) != 200) {
    return false;
  }
  const auto upload_url = nlohmann::json::parse(graph.body())["uploadUrl"].get<std::string>();

  PeerHandle download;
  PeerHandle upload;
  curl_easy_setopt(download.get(), CURLOPT_URL, download_url.c_str());
  curl_easy_setopt(upload.get(), CURLOPT_URL, upload_url.c_str());
  curl_easy_setopt(upload.get(), CURLOPT_CUSTOMREQUEST, "PUT");
  constexpr std::uint64_t k_chunk = 3'276'800;
  for (std::uint64_t offset = 0; offset < size; offset += k_chunk) {
    const auto last = std::min(size, offset + k_chunk) - 1;
    const auto range = std::to_string(offset) + "-" + std::to_string(last);
    curl_easy_setopt(download.get(), CURLOPT_RANGE, range.c_str());
    if (download.perform({}) != 206) return false;
    const std::string chunk = std::move(download.body());
    curl_easy_setopt(upload.get(), CURLOPT_POSTFIELDS, chunk.data());
    curl_easy_setopt(upload.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(chunk.size()));
    const long status =
        upload.perform({"Content-Range: bytes " + range + "/" + std::to_string(size),
                        "Expect:", "Content-Type: application/octet-stream"});
    if (status != 202 && status != 200 && status != 201) return false;
  }
  return true;
}

// The same two files as BM_LargeFile (argument 0: 256 MiB, 1: the larger one).
void BM_LargeFilePlainCurlPeer(benchmark::State& state) {
  const bool medium = state.range(0) == 0;
  const auto size = medium ? k_medium_size : large_size();
  const auto& file = medium ? g_address.medium_file : g_address.large_file;
  for (auto _ : state) {
    if (!peer_copy(copy().settings, file, size)) state.SkipWithError("the peer's copy failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["file_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LargeFilePlainCurlPeer)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const halvora::bench::CloudProcess cloud(seed_cloud);
  const auto& lines = cloud.lines();
  if (lines.size() != 7) return 1;
  g_address = {lines[0], lines[1], lines[2], lines[3], lines[4], lines[5], lines[6]};
  curl_global_init(CURL_GLOBAL_DEFAULT);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
