// The "group_mailboxes" workload copying a group's 400 conversations of three posts each, and
// its calendar of 200 events, through the fake cloud, every Graph request of which waits 20 ms,
// into a new destination group at 1 and 4 permits. Reports conversations and posts, or events,
// per second and the client's peak memory; the fake cloud runs in a child process, so the memory
// measured is the run's alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "calendar_store.hpp"
#include "cloud_process.hpp"
#include "fake_cloud.hpp"
#include "group_store.hpp"
#include "halvora/auth/shared_credential.hpp"
#include "halvora/workloads/group_mail/group_mailbox.hpp"
#include "mapping_call.hpp"
#include "process_memory.hpp"

namespace {

using namespace halvora;

constexpr int k_threads = 400;
constexpr int k_posts_per_thread = 3;
constexpr int k_events = 200;
constexpr std::chrono::milliseconds k_latency{20};
// Seeding makes a group for each entry, but the benchmarks below register entries 0 and 1 by
// index, so a third count also needs its own Arg there.
constexpr int k_permit_counts[] = {1, 4};  // one fresh destination group for each

// main fills these by position from the lines that seed_cloud returns, so the two orders must stay
// the same.
struct CloudAddress {
  std::string login_url;
  std::string graph_url;
  std::string source_token;  // delegated sign-ins: only a group's members reach its conversations
  std::string dest_token;
};
CloudAddress g_address;

// Ties seeding to the runs: seed_cloud gives this address to a destination group, and copy_group
// names the group by it alone.
std::string dest_group_mail(int permits) {
  return "bench-" + std::to_string(permits) + "@dest.example";
}

// Runs in the child process, so anything it sets in a global stays there; only the returned lines
// reach the benchmarks.
std::vector<std::string> seed_cloud(fake::FakeCloud& cloud) {
  std::vector<std::string> lines;
  {
    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    tenant.collection("groups").add({{"id", "bench-group"}, {"mail", "bench@source.example"}});
    for (const int permits : k_permit_counts) {
      cloud.destination().collection("groups").add(
          {{"id", "bench-" + std::to_string(permits)}, {"mail", dest_group_mail(permits)}});
    }
    const std::string paragraph(2'000, 'x');
    for (int t = 0; t < k_threads; ++t) {
      auto& thread = tenant.state<fake::GroupStore>().add_thread(
          tenant, "bench-group", "Topic " + std::to_string(t),
          *fake::parse_date_time("2024-03-01T00:00:00"));
      for (int p = k_posts_per_thread - 1; p >= 0; --p) {  // stored newest first
        char created[32];
        // The thread number becomes hour and minute, the post number the second: post 2 of thread
        // 125 is created at 02:05:02. The last thread, 399, gets 06:39; from 1,440 threads on, the
        // hour would pass 23.
        std::snprintf(created, sizeof created, "2024-03-01T%02d:%02d:%02dZ", t / 60, t % 60, p);
        thread.posts.push_back(
            {{"id", "post-" + std::to_string(t) + "-" + std::to_string(p)},
             {"createdDateTime", created},
             {"sender", {{"emailAddress", {{"address", "ann@source.example"}}}}},
             {"body", {{"contentType", "html"}, {"content", "<p>" + paragraph + "</p>"}}}});
      }
    }
    for (int e = 0; e < k_events; ++e) {
      const auto at = [e](int hour) {
        char text[32];
        // Ten events a day, in one-hour slots that follow each other: event 57 falls on March 6,
        // from 15:00 to 16:00. The last one, 199, is on March 20 from 17:00 to 18:00. More than
        // 310 events would run past March 31.
        std::snprintf(text, sizeof text, "2024-03-%02dT%02d:00:00", 1 + e / 10, hour + e % 10);
        return nlohmann::json{{"dateTime", text}, {"timeZone", "UTC"}};
      };
      tenant.state<fake::CalendarStore>().create(
          tenant, "groups/bench-group",
          {{"subject", "Event " + std::to_string(e)}, {"start", at(8)}, {"end", at(9)}},
          "2024-01-01T00:00:00Z");
    }
    const auto settings = cloud.settings();
    lines = {settings.login_url, settings.graph_url,
             cloud.issue_refresh_token(fake::k_source_tenant, "source-app"),
             cloud.issue_refresh_token(fake::k_destination_tenant, "destination-app")};
  }
  cloud.faults().add(fake::Fault::latency(k_latency).on("graph", "", ".*").times(-1));
  return lines;
}

// Unlike app_credential, the record carries a refresh token in place of a client secret. Tenant
// and client must be the pair that seed_cloud had the token issued for.
std::unique_ptr<auth::SharedCredential> delegated(const base::Settings& settings,
                                                  const char* tenant, const char* client,
                                                  const std::string& refresh_token) {
  auth::AuthCredential record;
  record.kind = auth::CredentialKind::device_code;
  record.tenant_id = tenant;
  record.client_id = client;
  record.refresh_token = base::Secret(refresh_token);
  return std::make_unique<auth::SharedCredential>(std::move(record), settings,
                                                  base::system_clock());
}

// One run of the workload over the stage `content` into the destination group of `permits`; its
// seconds, or nothing when not every one of `items` was copied.
std::optional<double> copy_group(benchmark::State& state, int permits, const char* content,
                                 int items) {
  bench::RunStores stores(g_address.login_url, g_address.graph_url, "group_mail_bench");
  const auto& settings = stores.settings;
  engine::MigrationConfig config;
  // The permit count goes in twice, as text here and as a number to MappingCall; both must come
  // from `permits`.
  config.concurrent_threads = std::to_string(permits);
  // One stage alone, so that the entries counted below can be compared with `items`.
  config.content_to_migrate = {content};
  // Both ids in the mapping are left empty; the groups are given by mail address.
  bench::MappingCall run(
      stores.http, stores.events, "group_mailboxes",
      {"", "bench@source.example", "", dest_group_mail(permits)}, config, permits, stores.reports,
      *stores.delta, settings,
      delegated(settings, fake::k_source_tenant, "source-app", g_address.source_token),
      delegated(settings, fake::k_destination_tenant, "destination-app", g_address.dest_token));
  // Starts after the stores and the call are built, which keeps their memory out of the growth and
  // their setup out of the time.
  const bench::PeakGrowth growth;
  const auto started = std::chrono::steady_clock::now();
  (void)workloads::group_mail::migrate_group_mailboxes(run.scope());
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::size_t migrated = 0;
  // Counts over every report in these stores, with no filter on this run's id. The time is already
  // taken, so reading the reports does not lengthen it, though the peak is read only afterwards.
  for (const auto& report : stores.reports.reports_with_live_durations()) {
    for (const auto& entry : report.logs) migrated += entry.status == "Migrated";
  }
  state.counters["peak_rss_growth_MiB"] = growth.mib();
  // The match must be exact: 399 or 401 entries for 400 items both give nothing.
  if (migrated != static_cast<std::size_t>(items)) return std::nullopt;
  return seconds;
}

void BM_GroupConversations(benchmark::State& state) {
  for (auto _ : state) {
    const auto seconds = copy_group(state, static_cast<int>(state.range(0)),
                                    "Migrate Group Conversations", k_threads);
    // Leaves before the rates below, which would read an empty optional.
    if (!seconds) return state.SkipWithError("not every conversation was copied");
    // A run of 10 seconds gives 40 conversations and 120 posts per second. Posts are worked out
    // from the seeded number, not counted in the reports.
    state.counters["conversations_per_s"] = k_threads / *seconds;
    state.counters["posts_per_s"] = k_threads * k_posts_per_thread / *seconds;
  }
}
// One iteration, because a second would copy into a group that the first has already filled. Real
// time is used since the run mostly waits on latency, which CPU time would not show.
BENCHMARK(BM_GroupConversations)
    ->Arg(k_permit_counts[0])
    ->Arg(k_permit_counts[1])
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Writes to the same destination group as the conversation run with the same permits; only the
// stage differs.
void BM_GroupCalendar(benchmark::State& state) {
  for (auto _ : state) {
    const auto seconds =
        copy_group(state, static_cast<int>(state.range(0)), "Migrate Group Calendar", k_events);
    if (!seconds) return state.SkipWithError("not every event was copied");
    state.counters["events_per_s"] = k_events / *seconds;
  }
}
BENCHMARK(BM_GroupCalendar)
    ->Arg(k_permit_counts[0])
    ->Arg(k_permit_counts[1])
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Comes first because it forks, and stays in scope to the end of main because its destructor
  // lets the child go.
  const halvora::bench::CloudProcess cloud(seed_cloud);
  const auto& lines = cloud.lines();
  // A child that could not start gives no lines, which ends the program here with status 1.
  if (lines.size() != 4) return 1;
  g_address = {lines[0], lines[1], lines[2], lines[3]};

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
