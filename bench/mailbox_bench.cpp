// The "mailboxes" workload copying a 5,000-message mailbox (ten folders, HTML bodies, small and
// large attachments) through the fake cloud, every request of which waits 20 ms as a real
// service would. Reports messages per second, requests per message and the client's peak memory;
// the fake cloud runs in a child process, so the memory measured is the run's alone. A second
// benchmark copies a mailbox's events, contacts and To Do tasks twice and reports what the second
// run, which finds everything copied, costs per item.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "calendar_store.hpp"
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
constexpr const char* k_items_user = "bench-items-user";
constexpr int k_contacts = 2'000;
constexpr int k_events = 200;
constexpr int k_tasks = 500;
constexpr int k_items = k_contacts + k_events + k_tasks;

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
  const std::string items_owner = std::string("users/") + k_items_user;
  auto& contacts = cloud.source().collection(items_owner + "/contacts");
  for (int c = 0; c < k_contacts; ++c) {
    contacts.add({{"displayName", "Contact " + std::to_string(c)},
                  {"emailAddresses", {{{"address", "c" + std::to_string(c) + "@x.example"}}}}});
  }
  auto& calendar = cloud.source().state<fake::CalendarStore>();
  for (int e = 0; e < k_events; ++e) {
    char start[32];
    std::snprintf(start, sizeof start, "2024-%02d-%02dT%02d:00:00", 1 + e % 12, 1 + e % 28,
                  8 + e % 10);
    const nlohmann::json when = {{"dateTime", start}, {"timeZone", "W. Europe Standard Time"}};
    calendar.create(cloud.source(), items_owner,
                    {{"subject", "Event " + std::to_string(e)}, {"start", when}, {"end", when}},
                    "2023-12-01T00:00:00Z");
  }
  cloud.source()
      .collection(items_owner + "/todo/lists")
      .add({{"id", "list-1"}, {"displayName", "Work"}});
  auto& tasks = cloud.source().collection(items_owner + "/todo/lists/list-1/tasks");
  for (int t = 0; t < k_tasks; ++t) tasks.add({{"title", "Task " + std::to_string(t)}});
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

// What one start_migration cost: its time, the requests the cloud served and the growth of the
// client's peak memory; and its report.
struct Measured {
  double seconds = 0;
  std::int64_t requests = 0;
  double peak_growth_mib = 0;
  std::vector<engine::MigrationReport> reports;
  Status answer;
};

Measured run_migration(net::HttpClient& http, const nlohmann::json& args) {
  auto settings = base::Settings::defaults();
  settings.login_url = g_address.login_url;
  settings.graph_url = g_address.graph_url;
  const auto data =
      std::filesystem::temp_directory_path() / ("mailbox_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(data);
  const engine::DispatchTable handlers{{"mailboxes", workloads::mail::migrate_mailboxes}};
  Measured measured;
  {
    NoEvents events;
    engine::ReportStore reports(data / engine::k_reports_file_name, {}, base::system_clock(),
                                base::real_sleeper());
    engine::MigrationRunner runner(engine::RunServices{
        events, reports, settings, data, base::system_clock(), base::real_sleeper(), handlers});
    const auto requests_before = requests_served(http);
    const bench::PeakGrowth growth;
    const auto started = std::chrono::steady_clock::now();

    const auto answer = runner.start_migration(base::CommandArgs(args, "start_migration"));

    measured.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    measured.peak_growth_mib = growth.mib();
    measured.requests = requests_served(http) - requests_before;
    measured.reports = reports.reports_with_live_durations();
    if (!answer) measured.answer = fail(answer.error());
  }
  std::filesystem::remove_all(data);
  return measured;
}

// The entries of events, contacts and tasks with that status.
std::uint64_t item_entries(const Measured& measured, std::string_view status) {
  std::uint64_t count = 0;
  for (const auto& report : measured.reports) {
    for (const auto& entry : report.logs) {
      const bool item = entry.item_type == "Calendar" || entry.item_type == "Contact" ||
                        entry.item_type == "Task";
      if (item && entry.status == status) ++count;
    }
  }
  return count;
}

// start_migration's arguments for one mailbox of the seeded cloud.
nlohmann::json migration_args(const char* source_user, const char* dest_user,
                              const engine::MigrationConfig& config) {
  return {{"workload", "mailboxes"},
          {"mappings", nlohmann::json::array({{{"source_id", source_user},
                                               {"source_email", "bench@source.example"},
                                               {"dest_id", dest_user},
                                               {"dest_email", "bench@dest.example"}}})},
          {"config", engine::to_json(config)},
          {"sourceAuth", app_credential_json(fake::k_source_tenant, "source-app", "source-secret")},
          {"destAuth", app_credential_json(fake::k_destination_tenant, "destination-app",
                                           "destination-secret")},
          {"sourceIsPersonal", false},
          {"destIsPersonal", false}};
}

engine::MigrationConfig bench_config() {
  engine::MigrationConfig config;
  config.concurrent_threads = "Standard (Recommended)";
  config.error_threshold = "Never stop (Ignore errors)";
  return config;
}

// start_migration of the "mailboxes" workload for the seeded mailbox.
void BM_MailboxCopy(benchmark::State& state) {
  const auto args = migration_args(k_user, "bench-copy", bench_config());
  net::HttpClient http;
  for (auto _ : state) {
    const auto measured = run_migration(http, args);
    std::uint64_t migrated = 0;
    for (const auto& report : measured.reports) {
      for (const auto& entry : report.logs) {
        if (entry.item_type == "Message" && entry.status == "Migrated") ++migrated;
      }
    }
    if (!measured.answer) state.SkipWithError(measured.answer.error().text.c_str());
    if (migrated != k_messages) state.SkipWithError("not every message was copied");
    state.counters["messages_per_s"] = k_messages / measured.seconds;
    state.counters["requests_per_message"] = static_cast<double>(measured.requests) / k_messages;
    state.counters["peak_rss_growth_MiB"] = measured.peak_growth_mib;
    state.counters["latency_ms"] = static_cast<double>(k_latency.count());
  }
}
BENCHMARK(BM_MailboxCopy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The calendar, contacts and To Do stages of one mailbox, run twice into the same destination:
// the second run finds every item copied. Its time, requests and memory are what is reported.
void BM_MailboxItemsSecondRun(benchmark::State& state) {
  auto config = bench_config();
  config.items_to_migrate = {"Calendars", "Contacts", "Tasks"};
  const auto args = migration_args(k_items_user, "bench-items-copy", config);
  net::HttpClient http;
  for (auto _ : state) {
    const auto first = run_migration(http, args);
    const auto second = run_migration(http, args);
    if (!first.answer || !second.answer) state.SkipWithError("a run failed");
    if (item_entries(first, "Migrated") != k_items) {
      state.SkipWithError("the first run did not copy every item");
    }
    if (item_entries(second, "Skipped") != k_items) {
      state.SkipWithError("the second run did not find every item");
    }
    state.counters["first_run_s"] = first.seconds;
    state.counters["first_requests_per_item"] = static_cast<double>(first.requests) / k_items;
    state.counters["second_run_s"] = second.seconds;
    state.counters["second_requests_per_item"] = static_cast<double>(second.requests) / k_items;
    state.counters["second_peak_rss_growth_MiB"] = second.peak_growth_mib;
  }
}
BENCHMARK(BM_MailboxItemsSecondRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
