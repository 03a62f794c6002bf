// The "mailboxes" workload copying a 5,000-message mailbox (ten folders, HTML bodies, small and
// large attachments) through the fake cloud, every request of which waits 20 ms as a real
// service would. Reports messages per second, requests per message and the client's peak memory;
// the fake cloud runs in a child process, so the memory measured is the copy's alone.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fake_cloud.hpp"
#include "halvora/auth/shared_credential.hpp"
#include "halvora/base/event_sink.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/workloads/mail/migrate_mailboxes.hpp"
#include "mail_store.hpp"

namespace {

using namespace halvora;

constexpr int k_folders = 10;
constexpr int k_messages_per_folder = 500;
constexpr int k_messages = k_folders * k_messages_per_folder;
constexpr std::chrono::milliseconds k_latency{20};
constexpr const char* k_user = "bench-user";

struct CloudAddress {
  std::string login_url;
  std::string graph_url;
};
CloudAddress g_address;

// A mailbox of ten folders of 500 messages: 3 KB HTML bodies, a 60 KB file on every 25th
// message and a 4 MB one on every 500th.
void seed(fake::FakeCloud& cloud) {
  auto guard = cloud.lock();
  auto& mail = cloud.source().state<fake::MailStore>();
  const auto inbox = *mail.resolve_folder(k_user, "inbox");
  const std::string paragraph(3'000, 'x');
  for (int f = 0; f < k_folders; ++f) {
    const auto folder = mail.add_folder(k_user, inbox, "Folder " + std::to_string(f));
    for (int m = 0; m < k_messages_per_folder; ++m) {
      const auto n = f * k_messages_per_folder + m;
      char received[32];
      std::snprintf(received, sizeof received, "2023-%02d-%02dT%02d:%02d:00Z", 1 + n % 12,
                    1 + n % 28, n % 24, n % 60);
      auto& message = mail.add_message(
          k_user, folder,
          {{"subject", "Message " + std::to_string(n)},
           {"body", {{"contentType", "html"}, {"content", "<p>" + paragraph + "</p>"}}},
           {"from", {{"emailAddress", {{"address", "ann@source.example"}}}}},
           {"toRecipients", nlohmann::json::array({{{"emailAddress", {{"address", "b@x"}}}}})},
           {"isRead", n % 3 == 0},
           {"isDraft", false},
           {"receivedDateTime", received},
           {"sentDateTime", received}});
      if (n % 25 == 0) {
        fake::MailAttachment attachment;
        attachment.name = "file" + std::to_string(n) + ".pdf";
        attachment.content =
            fake::Blob::generated(n % 500 == 0 ? 4'000'000 : 60'000, static_cast<std::uint32_t>(n));
        mail.add_attachment(message, std::move(attachment));
      }
    }
  }
}

// Serves the seeded cloud, with the latency on every request, until the parent closes
// `keep_alive`; writes its address first. The identity host answers "/bench/requests" with the
// number of requests served so far.
[[noreturn]] void serve_cloud(int address_out, int keep_alive) {
  fake::FakeCloud cloud;
  seed(cloud);
  for (const auto* host : {"graph", "upload"}) {
    cloud.faults().add(fake::Fault::latency(k_latency).on(host, "", ".*").times(-1));
  }
  cloud.identity().route("GET", "/bench/requests", [&cloud](fake::Call& call) {
    const auto all = cloud.log().all();
    const auto served = std::count_if(all.begin(), all.end(), [](const auto& request) {
      return request.host == "graph" || request.host == "upload";
    });
    call.reply_json(200, {{"requests", served}});
  });
  const auto settings = cloud.settings();
  const auto address = settings.login_url + "\n" + settings.graph_url + "\n";
  [[maybe_unused]] const auto written = write(address_out, address.data(), address.size());
  close(address_out);
  char byte = 0;
  while (read(keep_alive, &byte, 1) > 0) {
  }
  _exit(0);
}

class NoEvents final : public base::EventSink {
 public:
  Status emit(std::string_view, std::string) override { return {}; }
};

long status_kib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return 0;
}

std::int64_t requests_served(net::HttpClient& http) {
  auto response = http.send(net::Request::get(g_address.login_url + "/bench/requests"));
  if (!response) return 0;
  return response->json().value_or(nlohmann::json{{"requests", 0}})["requests"].get<std::int64_t>();
}

std::unique_ptr<auth::SharedCredential> credential(const base::Settings& settings,
                                                   const char* tenant, const char* client,
                                                   const char* secret) {
  auth::AuthCredential record;
  record.tenant_id = tenant;
  record.client_id = client;
  record.client_secret = base::Secret(secret);
  return std::make_unique<auth::SharedCredential>(std::move(record), settings,
                                                  base::system_clock());
}

void BM_MailboxCopy(benchmark::State& state) {
  auto settings = base::Settings::defaults();
  settings.login_url = g_address.login_url;
  settings.graph_url = g_address.graph_url;
  const auto data =
      std::filesystem::temp_directory_path() / ("mailbox_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(data);

  for (auto _ : state) {
    net::HttpClient http;
    NoEvents events;
    engine::ReportStore reports(data / engine::k_reports_file_name, {}, base::system_clock(),
                                base::real_sleeper());
    auto delta = engine::load_delta_tokens(data, base::system_clock());
    engine::MigrationConfig config;
    config.concurrent_threads = "Standard (Recommended)";
    config.error_threshold = "Never stop (Ignore errors)";
    const engine::MappedUser mapping{k_user, "bench@source.example", "bench-copy",
                                     "bench@dest.example"};
    const auto label = engine::mapping_label(mapping);
    const auto report_id =
        reports.add_report({"mailboxes", label, "Business", "Business", config, "Calculating..."});
    auto source = credential(settings, fake::k_source_tenant, "source-app", "source-secret");
    auto destination =
        credential(settings, fake::k_destination_tenant, "destination-app", "destination-secret");
    base::PermitPool permits(engine::permit_count(config.concurrent_threads));
    const std::optional<base::Secret> no_token;
    engine::WorkloadCall call{http,
                              events,
                              mapping,
                              label,
                              *source,
                              *destination,
                              config,
                              permits,
                              reports,
                              report_id,
                              *delta,
                              engine::AccountKind::business,
                              engine::AccountKind::business,
                              no_token,
                              no_token,
                              settings,
                              base::system_clock(),
                              base::real_sleeper()};
    const auto requests_before = requests_served(http);
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak at the current size
    const long rss_before = status_kib("VmRSS:");
    const auto started = std::chrono::steady_clock::now();

    const auto copied = workloads::mail::migrate_mailboxes(call);

    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long peak_growth_kib = status_kib("VmHWM:") - rss_before;
    const auto requests = requests_served(http) - requests_before;
    std::uint64_t migrated = 0;
    for (const auto& report : reports.reports_with_live_durations()) {
      for (const auto& entry : report.logs) {
        if (entry.item_type == "Message" && entry.status == "Migrated") ++migrated;
      }
    }
    if (!copied) state.SkipWithError(copied.error().c_str());
    if (migrated != k_messages) state.SkipWithError("not every message was copied");
    state.counters["messages_per_s"] = k_messages / seconds;
    state.counters["requests_per_message"] = static_cast<double>(requests) / k_messages;
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_growth_kib) / 1024.0;
    state.counters["latency_ms"] = static_cast<double>(k_latency.count());
  }
  std::filesystem::remove_all(data);
}
BENCHMARK(BM_MailboxCopy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int address_pipe[2];
  int keep_alive_pipe[2];
  if (pipe(address_pipe) != 0 || pipe(keep_alive_pipe) != 0) return 1;
  // Forked before any thread exists in this process.
  const pid_t child = fork();
  if (child == 0) {
    close(address_pipe[0]);
    close(keep_alive_pipe[1]);
    serve_cloud(address_pipe[1], keep_alive_pipe[0]);
  }
  close(address_pipe[1]);
  close(keep_alive_pipe[0]);
  std::string address;
  char buffer[512];
  for (ssize_t n; (n = read(address_pipe[0], buffer, sizeof buffer)) > 0;)
    address.append(buffer, n);
  const auto first = address.find('\n');
  g_address = {address.substr(0, first), address.substr(first + 1, address.size() - first - 2)};

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  close(keep_alive_pipe[1]);
  waitpid(child, nullptr, 0);
  return 0;
}
