// The drive copy against the fake cloud on loopback, with a few milliseconds of latency on every
// Graph request: 10,000 small files at 1, 4 and 16 permits (beside the latency-bound ideal), and
// one large file (256 MiB and 1 GiB) with the copy's peak memory. The fake cloud runs in a child
// process, so the memory and the CPU time measured are the copy's alone. HALVORA_BENCH_LARGE_MIB
// sets the larger file's size. The yardstick of the large file is a plain libcurl peer through
// the same fake.
//
// The small files are copied from two servers: the fake cloud, and one that answers the same
// requests with answers made at start and the same latency, doing no other work (NoWorkDrive).
// Against the second, what the copy falls short of the ideal is its own cost. Beside each a
// plain libcurl peer makes the same requests with as many threads as permits; both give the
// client's CPU time per file.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud_process.hpp"
#include "drive_store.hpp"
#include "fake_cloud.hpp"
#include "halvora/auth/shared_credential.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/scope.hpp"
#include "halvora/workloads/drive/drive_copy.hpp"
#include "mapping_call.hpp"
#include "no_work_drive.hpp"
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
  std::string no_work_login_url;
  std::string no_work_graph_url;
};
CloudAddress g_address;

// Seeds the fake cloud of the child process, starts the no-work servers beside it, and gives
// their addresses and the fake's folders.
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
  // Lives as long as the child process.
  static const bench::NoWorkDrive no_work(k_small_folders, k_small_per_folder, k_small_size,
                                          k_latency);
  const auto settings = cloud.settings();
  return {settings.login_url,  settings.graph_url, small, medium, large, medium_file, large_file,
          no_work.login_url(), no_work.graph_url()};
}

// The servers that the small files are copied from.
enum class Server { fake, no_work };
const char* name_of(Server server) { return server == Server::fake ? "fake" : "no_work"; }

// Copies of source folders into new destination drives, as a run makes them, against one
// server.
struct Copy {
  bench::RunStores stores;

  explicit Copy(Server server)
      : stores(server == Server::fake ? g_address.login_url : g_address.no_work_login_url,
               server == Server::fake ? g_address.graph_url : g_address.no_work_graph_url,
               std::string("drive_bench.") + name_of(server)) {}

  // Gives the first entry that is not "Migrated": its name and error; nothing when all are.
  std::optional<std::string> run(const std::string& source_folder, int permits_count) {
    static int destination = 0;
    const auto dest_user = "dest-" + std::to_string(++destination);
    engine::MigrationConfig config;
    config.concurrent_threads = std::to_string(permits_count);
    const engine::MappedUser mapping{"alice", "alice@source", dest_user, dest_user + "@dest"};
    bench::MappingCall run(stores.http, stores.events, "onedrive", mapping, config, permits_count,
                           stores.reports, *stores.delta, stores.settings);
    const auto v1 = stores.settings.graph_url + "/v1.0/users/";
    workloads::drive::migrate_drive_items(
        run.scope(), {v1 + "alice/drive", source_folder, v1 + dest_user + "/drive", "root",
                      workloads::drive::DriveContent::files_and_folders});
    for (const auto& report : stores.reports.reports_with_live_durations()) {
      if (report.id != run.report_id()) continue;
      for (const auto& entry : report.logs) {
        if (entry.status != "Migrated")
          return entry.item_name + ": " + entry.error_message.value_or("");
      }
    }
    return std::nullopt;
  }
};

Copy& copy(Server server) {
  static Copy fake(Server::fake);
  static Copy no_work(Server::no_work);
  return server == Server::fake ? fake : no_work;
}

const std::string& small_folder(Server server) {
  static const std::string no_work = bench::NoWorkDrive::k_top_folder;
  return server == Server::fake ? g_address.small_folder : no_work;
}

// The CPU time of this process so far: the client's alone, since the servers run in a child.
std::chrono::duration<double> process_cpu() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Times what `copy_all` does to the small files, `state.iterations()` times, and reports the
// rate, the share of the latency-bound ideal and the client's CPU time per file. `copy_all`
// gives the first failure.
void measure_small_files(benchmark::State& state, int permits,
                         const std::function<std::optional<std::string>()>& copy_all) {
  std::chrono::duration<double> elapsed{0};
  std::chrono::duration<double> cpu{0};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto cpu_start = process_cpu();
    if (const auto failure = copy_all()) state.SkipWithError(failure->c_str());
    cpu += process_cpu() - cpu_start;
    elapsed += std::chrono::steady_clock::now() - start;
  }
  const auto files = static_cast<double>(k_small_folders * k_small_per_folder) *
                     static_cast<double>(state.iterations());
  state.counters["files_per_s"] = benchmark::Counter(files, benchmark::Counter::kIsRate);
  // The latency-bound ideal: every permit busy with one request after another.
  const double ideal =
      permits / (k_requests_per_small_file * std::chrono::duration<double>(k_latency).count());
  state.counters["ideal_files_per_s"] = ideal;
  state.counters["of_ideal"] = files / elapsed.count() / ideal;
  state.counters["client_cpu_ms_per_file"] = cpu.count() * 1000.0 / files;
}

// Arguments: permits, then the server (0: the fake cloud, 1: the no-work server).
void BM_SmallFiles(benchmark::State& state) {
  const int permits = static_cast<int>(state.range(0));
  const auto server = static_cast<Server>(state.range(1));
  state.SetLabel(name_of(server));
  measure_small_files(state, permits,
                      [&] { return copy(server).run(small_folder(server), permits); });
}
BENCHMARK(BM_SmallFiles)
    ->ArgsProduct({{1, 4, 16}, {0, 1}})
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
    if (const auto failure =
            copy(Server::fake).run(medium ? g_address.medium_folder : g_address.large_folder, 4)) {
      state.SkipWithError(failure->c_str());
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
    if (!peer_copy(copy(Server::fake).stores.settings, file, size)) {
      state.SkipWithError("the peer's copy failed");
    }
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

// A small file for the peer's threads: its source id and name, and the destination folder.
struct PeerFile {
  std::string id;
  std::string name;
  std::string dest_folder;
};

// The files the peer's walk lists, handed to its threads in the order listed.
class PeerFiles {
 public:
  void push(PeerFile file) {
    {
      const std::lock_guard lock(m_mutex);
      m_files.push_back(std::move(file));
    }
    m_ready.notify_one();
  }
  void close() {
    {
      const std::lock_guard lock(m_mutex);
      m_closed = true;
    }
    m_ready.notify_all();
  }
  // The next file; nothing once the walk has ended and every file is taken.
  std::optional<PeerFile> pop() {
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [this] { return m_closed || !m_files.empty(); });
    if (m_files.empty()) return std::nullopt;
    auto file = std::move(m_files.front());
    m_files.pop_front();
    return file;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<PeerFile> m_files;
  bool m_closed = false;
};

// The items of a folder listing, page after page; nothing when a page failed.
std::optional<std::vector<nlohmann::json>> peer_list(PeerHandle& graph, std::string url,
                                                     const std::string& authorization) {
  std::vector<nlohmann::json> items;
  while (!url.empty()) {
    curl_easy_setopt(graph.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(graph.get(), CURLOPT_HTTPGET, 1L);
    if (graph.perform({authorization}) != 200) return std::nullopt;
    auto page = nlohmann::json::parse(graph.body());
    for (auto& item : page["value"]) items.push_back(std::move(item));
    url = page.value("@odata.nextLink", "");
  }
  return items;
}

// The small-file copy's requests made by plain libcurl: the walk lists each folder and creates
// it at the destination, while `permits` threads, each with a handle of its own, download each
// file (following the redirect to the download host) and upload it in one PUT. Gives how many
// requests failed, if any did.
std::optional<std::string> peer_small_copy(const base::Settings& settings,
                                           const std::string& source_folder, int permits) {
  static int copies = 0;
  const auto v1 = settings.graph_url + "/v1.0/users/";
  const auto dest_drive = v1 + "peer-small-" + std::to_string(++copies) + "/drive";
  const auto source = bench::source_app(settings);
  const auto dest = bench::destination_app(settings);
  const auto source_auth = "Authorization: Bearer " + auth::get_valid_token(*source)->reveal();
  const auto dest_auth = "Authorization: Bearer " + auth::get_valid_token(*dest)->reveal();

  PeerFiles files;
  std::atomic<int> failed = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < permits; ++t) {
    threads.emplace_back([&] {
      PeerHandle handle;
      curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
      while (auto file = files.pop()) {
        const auto content = v1 + "alice/drive/items/" + file->id + "/content";
        curl_easy_setopt(handle.get(), CURLOPT_URL, content.c_str());
        curl_easy_setopt(handle.get(), CURLOPT_HTTPGET, 1L);
        if (handle.perform({source_auth}) != 200) {
          ++failed;
          continue;
        }
        const std::string bytes = std::move(handle.body());
        char* name =
            curl_easy_escape(handle.get(), file->name.data(), static_cast<int>(file->name.size()));
        const auto upload = dest_drive + "/items/" + file->dest_folder + ":/" + name +
                            ":/content?@microsoft.graph.conflictBehavior=fail";
        curl_free(name);
        curl_easy_setopt(handle.get(), CURLOPT_URL, upload.c_str());
        curl_easy_setopt(handle.get(), CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, bytes.data());
        curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(bytes.size()));
        const long status =
            handle.perform({dest_auth, "Expect:", "Content-Type: application/octet-stream"});
        curl_easy_setopt(handle.get(), CURLOPT_CUSTOMREQUEST, nullptr);
        if (status != 201) ++failed;
      }
    });
  }

  PeerHandle graph;
  const auto folders =
      peer_list(graph, v1 + "alice/drive/items/" + source_folder + "/children", source_auth);
  const auto existing = peer_list(graph, dest_drive + "/root/children", dest_auth);
  if (!folders || !existing) ++failed;
  for (const auto& folder : folders.value_or(std::vector<nlohmann::json>())) {
    const nlohmann::json request = {{"name", folder["name"]},
                                    {"folder", nlohmann::json::object()},
                                    {"@microsoft.graph.conflictBehavior", "fail"}};
    const auto body = request.dump();
    const auto create = dest_drive + "/root/children";
    curl_easy_setopt(graph.get(), CURLOPT_URL, create.c_str());
    curl_easy_setopt(graph.get(), CURLOPT_POSTFIELDS, body.c_str());
    if (graph.perform({dest_auth, "Content-Type: application/json"}) != 201) {
      ++failed;
      continue;
    }
    const auto dest_folder = nlohmann::json::parse(graph.body())["id"].get<std::string>();
    const auto listed =
        peer_list(graph, v1 + "alice/drive/items/" + folder["id"].get<std::string>() + "/children",
                  source_auth);
    if (!listed) ++failed;
    for (const auto& file : listed.value_or(std::vector<nlohmann::json>())) {
      files.push({file["id"].get<std::string>(), file["name"].get<std::string>(), dest_folder});
    }
  }
  files.close();
  for (auto& thread : threads) thread.join();
  if (failed == 0) return std::nullopt;
  return std::to_string(failed) + " of the peer's requests failed";
}

// The small files as BM_SmallFiles copies them, by the plain libcurl peer.
void BM_SmallFilesPlainCurlPeer(benchmark::State& state) {
  const int permits = static_cast<int>(state.range(0));
  const auto server = static_cast<Server>(state.range(1));
  state.SetLabel(name_of(server));
  measure_small_files(state, permits, [&] {
    return peer_small_copy(copy(server).stores.settings, small_folder(server), permits);
  });
}
BENCHMARK(BM_SmallFilesPlainCurlPeer)
    ->ArgsProduct({{4, 16}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const halvora::bench::CloudProcess cloud(seed_cloud);
  const auto& lines = cloud.lines();
  if (lines.size() != 9) return 1;
  g_address = {lines[0], lines[1], lines[2], lines[3], lines[4],
               lines[5], lines[6], lines[7], lines[8]};
  curl_global_init(CURL_GLOBAL_DEFAULT);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
