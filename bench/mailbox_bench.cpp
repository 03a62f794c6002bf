// The "mailboxes" workload copying a 5,000-message mailbox (ten folders, HTML bodies, small and
// large attachments) through the fake cloud, every request of which waits 20 ms as a real
// service would. Reports messages per second, requests per message and the client's peak memory;
// the fake cloud runs in a child process, so the memory measured is the run's alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cloud_process.hpp"
#include "halvora/base/event_sink.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/run.hpp"
#include "halvora/workloads/mail/migrate_mailboxes.hpp"
#include "mail_store.hpp"
#include "process_memory.hpp"

namespace {

using namespace halvora;

constexpr int k_folders = 10;
constexpr int k_messages_per_folder = 500;
constexpr int k_messages = k_folders * k_messages_per_folder;
constexpr std::chrono::milliseconds k_latency{20};
constexpr const char* k_user = "bench-user";

// A mailbox of ten folders of 500 messages: 3 KB HTML bodies, a 60 KB file on every 25th
// message and a 4 MB one on every 500th. Every Graph and upload request waits 20 ms; the identity
// host answers "/bench/requests" with the number of those requests served so far.
std::vector<std::string> seed_cloud(fake::FakeCloud& cloud) {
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
  const auto settings = cloud.settings();
  return {settings.login_url, settings.graph_url};
}

struct CloudAddress {
  std::string login_url;
  std::string graph_url;
};
CloudAddress g_address;

class NoEvents final : public base::EventSink {
 public:
  Status emit(std::string_view, std::string) override { return {}; }
};

std::int64_t requests_served(net::HttpClient& http) {
  auto response = http.send(net::Request::get(g_address.login_url + "/bench/requests"));
  if (!response) return 0;
  return response->json().value_or(nlohmann::json{{"requests", 0}})["requests"].get<std::int64_t>();
}

// The `sourceAuth`/`destAuth` argument of the app that the fake cloud registers for a tenant.
nlohmann::json app_credential_json(const char* tenant, const char* client, const char* secret) {
  return {{"type", "ClientSecret"},  {"tenant_id", tenant}, {"client_id", client},
          {"client_secret", secret}, {"token", ""},         {"expires_at", 0}};
}

// start_migration of the "mailboxes" workload for the seeded mailbox.
void BM_MailboxCopy(benchmark::State& state) {
  auto settings = base::Settings::defaults();
  settings.login_url = g_address.login_url;
  settings.graph_url = g_address.graph_url;
  const auto data =
      std::filesystem::temp_directory_path() / ("mailbox_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(data);
  engine::MigrationConfig config;
  config.concurrent_threads = "Standard (Recommended)";
  config.error_threshold = "Never stop (Ignore errors)";
  const nlohmann::json args = {
      {"workload", "mailboxes"},
      {"mappings", nlohmann::json::array({{{"source_id", k_user},
                                           {"source_email", "bench@source.example"},
                                           {"dest_id", "bench-copy"},
                                           {"dest_email", "bench@dest.example"}}})},
      {"config", engine::to_json(config)},
      {"sourceAuth", app_credential_json(fake::k_source_tenant, "source-app", "source-secret")},
      {"destAuth",
       app_credential_json(fake::k_destination_tenant, "destination-app", "destination-secret")},
      {"sourceIsPersonal", false},
      {"destIsPersonal", false}};
  const engine::DispatchTable handlers{{"mailboxes", workloads::mail::migrate_mailboxes}};
  net::HttpClient http;

  for (auto _ : state) {
    NoEvents events;
    engine::ReportStore reports(data / engine::k_reports_file_name, {}, base::system_clock(),
                                base::real_sleeper());
    engine::MigrationRunner runner(engine::RunServices{
        events, reports, settings, data, base::system_clock(), base::real_sleeper(), handlers});
    const auto requests_before = requests_served(http);
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak at the current size
    const long rss_before = bench::status_kib("VmRSS:");
    const auto started = std::chrono::steady_clock::now();

    const auto answer = runner.start_migration(base::CommandArgs(args, "start_migration"));

    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long peak_growth_kib = bench::status_kib("VmHWM:") - rss_before;
    const auto requests = requests_served(http) - requests_before;
    std::uint64_t migrated = 0;
    for (const auto& report : reports.reports_with_live_durations()) {
      for (const auto& entry : report.logs) {
        if (entry.item_type == "Message" && entry.status == "Migrated") ++migrated;
      }
    }
    if (!answer) state.SkipWithError(answer.error().c_str());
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
  const halvora::bench::CloudProcess cloud(seed_cloud);
  const auto& lines = cloud.lines();
  if (lines.size() != 2) return 1;
  g_address = {lines[0], lines[1]};

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
