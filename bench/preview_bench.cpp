// The pre-migration assessment of 1,000 mailbox mappings against the fake cloud answering every
// request after 50 ms, against the time the same requests take one after another; and how many
// requests the first preview page of each key costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "fake_cloud.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/preview/assessment.hpp"
#include "halvora/preview/preview.hpp"
#include "halvora/registry/workload_table.hpp"
#include "mail_store.hpp"

namespace {

using namespace halvora;

// With one request of 50 ms for each mapping, this count puts the one-after-another time at 1,000
// x 0.05 = 50 s.
constexpr int k_mappings = 1000;
constexpr std::chrono::milliseconds k_latency{50};

// Seeds one inbox message for each mapped user, then times a single call that assesses all the
// mappings. Seeding writes straight into the fake's store, so it costs no requests and stays out
// of the measured time.
void BM_AssessmentOf1000Mappings(benchmark::State& state) {
  fake::FakeCloud cloud;
  const auto settings = cloud.settings();
  net::HttpClient http;
  const preview::Services services{http, base::real_sleeper(), settings, base::system_clock()};
  const auto token = cloud.issue_token(fake::k_source_tenant, fake::k_graph_resource);
  nlohmann::json mappings = nlohmann::json::array();
  {
    // Held for the seeding alone: the block ends the guard before the timed requests begin.
    auto guard = cloud.lock();
    auto& mail = cloud.source().state<fake::MailStore>();
    for (int i = 0; i < k_mappings; ++i) {
      const auto user = "user-" + std::to_string(i);
      mail.add_message(user, *mail.resolve_folder(user, "inbox"), {{"subject", "m"}});
      mappings.push_back(
          {{"source_id", user}, {"source_email", user}, {"dest_id", user}, {"dest_email", user}});
    }
  }
  // Added after the seeding. Only Graph GETs wait; a request with another method is answered
  // without the delay.
  cloud.faults().add(fake::Fault::latency(k_latency).on("graph", "GET", ".*").times(-1));
  const nlohmann::json args = {{"workload", "mailboxes"},   {"mappings", mappings},
                               {"sourceToken", token},      {"destToken", ""},
                               {"sourceIsPersonal", false}, {"destIsPersonal", false}};
  double wall = 0;
  for (auto _ : state) {
    // Timed by hand as well, because the speedup counter needs the seconds inside this function.
    // Only the last pass is kept, which is enough with one iteration.
    const auto start = std::chrono::steady_clock::now();
    auto rows = preview::run_pre_migration_assessment(
        base::CommandArgs(args, "run_pre_migration_assessment"), services);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Demands one row for each mapping, since an assessment that stopped early would otherwise
    // show up as a fast one.
    if (!rows || rows->size() != k_mappings) state.SkipWithError("the assessment failed");
  }
  // Counts one waiting request per mapping and nothing for the client's own work. A wall time of 5
  // s against these 50 s would give a speedup of 10.
  const double sequential = k_mappings * std::chrono::duration<double>(k_latency).count();
  state.counters["wall_s"] = wall;
  state.counters["sequential_s"] = sequential;
  state.counters["speedup"] = sequential / wall;
}
// Real time matters here: the run mostly waits on the network, which CPU time would not show.
BENCHMARK(BM_AssessmentOf1000Mappings)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Requests of the first page of a key, for a signed-in user with an empty mailbox and drive.
void BM_FirstPreviewPage(benchmark::State& state, const char* key) {
  fake::FakeCloud cloud;
  const auto settings = cloud.settings();
  net::HttpClient http;
  const preview::Services services{http, base::real_sleeper(), settings, base::system_clock()};
  preview::PreviewRequest request;
  request.workload = key;
  // A delegated token stands for a signed-in user, unlike the assessment above, which takes the
  // default kind.
  request.token =
      cloud.issue_token(fake::k_source_tenant, fake::k_graph_resource, fake::TokenKind::delegated);
  std::size_t requests = 0;
  for (auto _ : state) {
    // Emptied on every pass, so that the count below covers one page fetch however many iterations
    // the library chooses.
    cloud.log().clear();
    auto page = preview::fetch_preview(services, request, registry::preview_branch);
    if (!page) state.SkipWithError(page.error().text.c_str());
    requests = cloud.log().all().size();
  }
  state.counters["requests"] = static_cast<double>(requests);
}
// The second argument becomes part of the benchmark's name and the third is passed as the key. No
// latency is added for these, as the request count is the result of interest.
BENCHMARK_CAPTURE(BM_FirstPreviewPage, mailboxes, "mailboxes")->UseRealTime();
BENCHMARK_CAPTURE(BM_FirstPreviewPage, mailboxes_tasks, "mailboxes_tasks")->UseRealTime();
BENCHMARK_CAPTURE(BM_FirstPreviewPage, onedrive, "onedrive")->UseRealTime();
BENCHMARK_CAPTURE(BM_FirstPreviewPage, users_groups, "users_groups")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
