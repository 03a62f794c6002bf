// The kit's collection copy run as a workload's handler against the fake cloud: a mailbox's
// contacts, several at once, under a storm of refusals and stopped half-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "cloud_fixture.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/run.hpp"
#include "halvora/graph/retry_policy.hpp"
#include "halvora/workloads/kit/collection_copy.hpp"
#include "halvora/workloads/kit/item_tasks.hpp"
#include "recording_event_sink.hpp"
#include "temp_dir.hpp"
#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using fake::Fault;
using nlohmann::json;

constexpr std::size_t k_contacts = 25;  // three pages of the fake's ten
constexpr const char* k_copying = "Copying contacts";

class CollectionCopyTest : public CloudTest {
 protected:
  void SetUp() override {
    auto guard = cloud.lock();
    auto& source = cloud.source().collection("users/src-user/contacts");
    for (std::size_t i = 0; i < k_contacts; ++i) {
      source.add({{"displayName", "Contact " + std::to_string(i)}});
    }
    // The source's contacts, four at once, into the destination's.
    handlers["contacts"] = [](engine::Scope& scope) -> Status {
      workloads::kit::Collection contacts;
      contacts.source_url = scope.source_user_url() + "/contacts";
      contacts.dest_url = scope.dest_user_url() + "/contacts";
      contacts.name_property = "displayName";
      contacts.default_name = "Contact";
      contacts.item_type = "Contact";
      contacts.collection_name = "Contacts";
      contacts.listed_as = "the contacts";
      contacts.match = workloads::kit::MatchRule::source_id_mark;
      contacts.in_flight = workloads::kit::k_mailbox_requests_in_flight;
      contacts.progress_status = k_copying;
      (void)workloads::kit::copy_collection(scope, contacts);
      return {};
    };
  }

  // The report's entries, each "{item_name}|{status}|{error}".
  std::vector<std::string> run() {
    engine::MigrationConfig config;
    config.concurrent_threads = "4";
    config.error_threshold = "No limit";
    const json args = {{"workload", "contacts"},
                       {"mappings", mappings_json({{"src-user", "src@source.example", "dst-user",
                                                    "dst@destination.example"}})},
                       {"config", engine::to_json(config)},
                       {"sourceAuth", source_auth_json()},
                       {"destAuth", destination_auth_json()},
                       {"sourceIsPersonal", false},
                       {"destIsPersonal", false}};
    EXPECT_TRUE(runner.start_migration(base::CommandArgs(args, "start_migration")).has_value());
    std::vector<std::string> lines;
    for (const auto& report : reports.reports_with_live_durations()) {
      for (const auto& entry : report.logs) {
        lines.push_back(entry.item_name + "|" + entry.status + "|" +
                        entry.error_message.value_or(""));
      }
    }
    std::ranges::sort(lines);
    return lines;
  }

  // The names of the destination's contacts, each as often as it is there, in order.
  std::vector<std::string> copied() {
    auto guard = cloud.lock();
    std::vector<std::string> names;
    for (const auto& contact : cloud.destination().collection("users/dst-user/contacts").items()) {
      names.push_back(contact.value("displayName", ""));
    }
    std::ranges::sort(names);
    return names;
  }

  static std::vector<std::string> migrated(const std::vector<std::string>& names) {
    std::vector<std::string> lines;
    for (const auto& name : names) lines.push_back(name + "|Migrated|");
    std::ranges::sort(lines);
    return lines;
  }

  TempDir dir;
  RecordingEventSink events;
  RecordingSleeper store_sleeper;
  engine::ReportStore reports{dir.path() / "migration_reports.json", {}, clock, store_sleeper};
  engine::DispatchTable handlers;
  engine::MigrationRunner runner{
      engine::RunServices{events, reports, settings, dir.path(), clock, sleeper, handlers}};
};

TEST_F(CollectionCopyTest, SeveralAtOnceUnderA429StormEachContactIsCopiedAndLoggedOnce) {
  // The first creates are refused, whichever of the copies in flight sends them; no more of them
  // than one copy may retry, since any one copy may draw them all.
  cloud.faults().add(Fault::status(429)
                         .retry_after("1")
                         .on("graph", "POST", "/v1\\.0/users/dst-user/contacts")
                         .times(graph::RetryPolicy{}.max_throttle_retries));
  const auto lines = run();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < k_contacts; ++i) names.push_back("Contact " + std::to_string(i));
  std::ranges::sort(names);
  EXPECT_EQ(copied(), names);
  EXPECT_EQ(lines, migrated(names));
}

TEST_F(CollectionCopyTest, AStopRequestEndsTheCopyWithWhatIsDoneLogged) {
  // The third contact started asks the run to stop, as closing the application does.
  std::atomic<int> started = 0;
  events.on_progress = [&](const std::string& status) {
    if (status == k_copying && ++started == 3) {
      (void)runner.stop_and_wait(std::chrono::milliseconds(0));
    }
  };
  const auto lines = run();
  const auto names = copied();
  // Every copy that was started ends and is logged, and the run says it was stopped; after the
  // request no contact is started but one already waiting for a place, and no later page is listed.
  auto expected = migrated(names);
  expected.push_back("Workload|Failed|The application was closed before this migration ended");
  std::ranges::sort(expected);
  EXPECT_EQ(lines, expected);
  EXPECT_GE(names.size(), 3U);
  EXPECT_LE(names.size(), workloads::kit::k_mailbox_requests_in_flight + 3);
  EXPECT_EQ(cloud.log().count("graph", "GET", "/v1\\.0/users/src-user/contacts(\\?.*)?"), 1U);
}

}  // namespace
}  // namespace halvora::testing
