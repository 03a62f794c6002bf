// The request layer against the fake cloud on loopback: many small Graph requests, and one
// large upload streamed from a source item into an upload session, with its peak memory. The
// fake cloud runs in a child process, so the memory measured is the client's alone. Beside it a
// trivial server answers a fixed small body, so that the client's own cost per request shows,
// next to a plain libcurl loop doing the same requests.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "cloud_process.hpp"
#include "drive_store.hpp"
#include "fake_cloud.hpp"
#include "halvora/auth/shared_credential.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/upload.hpp"
#include "process_memory.hpp"

namespace {

using namespace halvora;

constexpr std::uint64_t k_upload_size = 256ull * 1024 * 1024;

struct CloudAddress {
  std::string login_url;
  std::string graph_url;
  std::string content_path;
  std::string trivial_url;
};

// Seeds the fake cloud of the child process and gives its address.
std::vector<std::string> seed_cloud(fake::FakeCloud& cloud) {
  std::string item;
  {
    auto guard = cloud.lock();
    cloud.source().collection("users").add({{"id", "u1"}, {"displayName", "One"}});
    item = cloud.source().state<fake::DriveStore>().add_file(
        "u1", "root", "large.bin", fake::Blob::generated(k_upload_size, 1));
  }
  // Lives as long as the child process.
  static httplib::Server trivial;
  trivial.Get("/ping", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"id":"u1","displayName":"One"})", "application/json");
  });
  trivial.set_tcp_nodelay(true);
  // Kept-alive connections each hold a thread: enough for every client of every benchmark.
  trivial.new_task_queue = [] { return new httplib::ThreadPool(64); };
  const int port = trivial.bind_to_any_port("127.0.0.1");
  std::thread([] { trivial.listen_after_bind(); }).detach();
  const auto settings = cloud.settings();
  return {settings.login_url, settings.graph_url, "/v1.0/users/u1/drive/items/" + item + "/content",
          "http://127.0.0.1:" + std::to_string(port) + "/ping"};
}

CloudAddress g_address;

struct Client {
  base::Settings settings = base::Settings::defaults();
  net::HttpClient http;
  graph::Connection connection{http, base::real_sleeper()};
  std::unique_ptr<auth::SharedCredential> source;
  std::unique_ptr<auth::SharedCredential> destination;

  Client() {
    settings.login_url = g_address.login_url;
    settings.graph_url = g_address.graph_url;
    source = bench::source_app(settings);
    destination = bench::destination_app(settings);
  }
};

Client& client() {
  static Client instance;
  return instance;
}

void BM_SmallRequests(benchmark::State& state) {
  auto& c = client();
  const auto url = c.settings.graph_url + "/v1.0/users/u1";
  for (auto _ : state) {
    const auto token = auth::get_valid_token(*c.source).value();
    auto response = graph::send_with_retry(c.connection, net::Request::get(url).bearer(token));
    if (!response || !response->json()) state.SkipWithError("request failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallRequests)->Threads(1)->Threads(8)->UseRealTime();

void BM_TrivialRequests(benchmark::State& state) {
  auto& c = client();
  for (auto _ : state) {
    auto response = c.http.send(net::Request::get(g_address.trivial_url));
    if (!response || response->status() != 200 || !response->bytes()) {
      state.SkipWithError("request failed");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrivialRequests)->Threads(1)->Threads(8)->UseRealTime();

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The peer: one easy handle per thread, set up once, reused for every request.
void BM_TrivialRequestsPlainCurl(benchmark::State& state) {
  CURL* easy = curl_easy_init();
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, g_address.trivial_url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    body.clear();
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
      state.SkipWithError("request failed");
    }
  }
  curl_easy_cleanup(easy);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrivialRequestsPlainCurl)->Threads(1)->Threads(8)->UseRealTime();

void BM_StreamedUpload(benchmark::State& state) {
  auto& c = client();
  long peak_growth_kib = 0;
  static int copies = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto token = auth::get_valid_token(*c.destination).value();
    auto session = graph::send_with_retry(
        c.connection, net::Request::post(c.settings.graph_url + "/v1.0/users/u2/drive/root:/copy" +
                                         std::to_string(++copies) + ".bin:/createUploadSession")
                          .bearer(token)
                          .json_body({{"item", nlohmann::json::object()}}));
    if (!session) {
      state.SkipWithError(session.error().text.c_str());
      return;
    }
    const auto upload_url = session->json().value()["uploadUrl"].get<std::string>();
    const bench::PeakGrowth growth;
    state.ResumeTiming();

    const auto copied = graph::upload_in_chunks(graph::Service(c.connection, *c.source),
                                                c.settings.graph_url + g_address.content_path,
                                                upload_url, k_upload_size);
    if (!copied) state.SkipWithError(copied.error().text.c_str());
    peak_growth_kib = std::max(peak_growth_kib, growth.kib());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_upload_size));
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_growth_kib) / 1024.0;
  state.counters["chunk_MiB"] = static_cast<double>(graph::k_upload_chunk_size) / (1024.0 * 1024.0);
}
BENCHMARK(BM_StreamedUpload)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const halvora::bench::CloudProcess cloud(seed_cloud);
  if (cloud.lines().size() != 4) return 1;
  g_address = {cloud.lines()[0], cloud.lines()[1], cloud.lines()[2], cloud.lines()[3]};
  curl_global_init(CURL_GLOBAL_DEFAULT);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
