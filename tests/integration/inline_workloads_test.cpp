// The Power BI, Power Apps, security and OneDrive workloads: their entries and events.
#include <gtest/gtest.h>

#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using fake::Fault;

// Expected report entries are written as type, name, status and message, joined with bars; a
// migrated entry ends in a bar because its message is empty. This one and the two after it follow
// the eDiscovery entries in the same order, whether the cases were copied, absent or could not be
// listed.
constexpr const char* k_requires_script =
    "DLP Policies|Requires Script|Manual Action Required|Please run the exported Security & "
    "Compliance PowerShell script to migrate DLP policies.";
constexpr const char* k_retention =
    "Retention Policies|Requires Script|Manual Action Required|Please run the exported Security "
    "& Compliance PowerShell script to migrate Retention policies.";
constexpr const char* k_labels =
    "Sensitivity Labels|Requires Script|Manual Action Required|Please run the exported Security "
    "& Compliance PowerShell script to migrate Sensitivity Labels.";

class InlineWorkloadTest : public WorkloadTest {
 protected:
  // "{progress} {status} / {item}" of every event.
  std::vector<std::string> event_lines() const {
    std::vector<std::string> out;
    // The user is checked here for every event, so a test can use this helper only if all its
    // events belong to the alice to bob mapping.
    for (const auto& e : progress_events()) {
      EXPECT_EQ(e["user"], "alice@source.example ➔ bob@destination.example");
      // An event with progress 10, status "Copying" and item "Done" becomes "10 Copying / Done".
      // get throws if a member has the wrong JSON type, which fails the test.
      out.push_back(std::to_string(e["progress"].get<int>()) + " " +
                    e["status"].get<std::string>() + " / " + e["item_migrated"].get<std::string>());
    }
    return out;
  }
};

TEST_F(InlineWorkloadTest, ListedReportsAndAppsAreManualActionsNotMigrations) {
  {
    // The guard lives only in this block, so the lock is released before run() starts sending
    // requests to the same cloud.
    auto guard = cloud.lock();
    cloud.source().collection("powerbi_reports").add({{"id", "r1"}, {"name", "Sales"}});
    // A name that is not a string must not break the run: 42 is reported as "Unnamed Report".
    cloud.source().collection("powerbi_reports").add({{"id", "r2"}, {"name", 42}});
    cloud.source()
        .collection("power_apps")
        .add({{"name", "a1"}, {"properties", {{"displayName", "Expenses"}}}});
    // With properties null there is no displayName to read. The entry becomes "Unnamed App"; the
    // top-level name "a2" is not used in its place.
    cloud.source().collection("power_apps").add({{"name", "a2"}, {"properties", nullptr}});
  }
  const auto reports_run = run("powerbi", config());
  EXPECT_EQ(lines(reports_run.report_ids[0]),
            (std::vector<std::string>{
                "Power BI Report|Sales|Manual Action Required|Not migrated: export the report and "
                "import it in the destination tenant with the Power BI export and import",
                "Power BI Report|Unnamed Report|Manual Action Required|Not migrated: export the "
                "report and import it in the destination tenant with the Power BI export and "
                "import"}));
  const auto apps_run = run("power_apps", config());
  EXPECT_EQ(lines(apps_run.report_ids[0]),
            (std::vector<std::string>{
                "Power App|Expenses|Manual Action Required|Not migrated: export the app package "
                "and import it in the destination tenant",
                "Power App|Unnamed App|Manual Action Required|Not migrated: export the app "
                "package and import it in the destination tenant"}));
  // Events accumulate over both runs, so the two of the reports run come before the two of the
  // apps run.
  EXPECT_EQ(event_lines(), (std::vector<std::string>{"10 Exporting Power BI Reports... / Power BI",
                                                     "100 Completed Power BI Migration / Done",
                                                     "10 Exporting Power Apps... / Power Apps",
                                                     "100 Completed Power Apps Migration / Done"}));
  // Each listing went to its own service with a token issued for that service (the fake
  // refuses any other with 401).
  EXPECT_EQ(cloud.log().count("powerbi", "GET", "/v1\\.0/myorg/reports"), 1u);
  const auto apps = cloud.log().matching("powerapps", "GET", ".*");
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].query, "api-version=2021-02-01");
  // Both runs wrote two manual action entries, yet the count is zero: such entries are not counted
  // as migrated items.
  EXPECT_EQ(reports.reports_with_live_durations()[0].items_count, 0u);
}

TEST_F(InlineWorkloadTest, ListingsThatFailAreFailedFetchEntries) {
  // Each fault names one service, so the two listings fail with different statuses and each report
  // must show its own.
  cloud.faults().add(Fault::status(403).on("powerbi", "GET", ".*"));
  cloud.faults().add(Fault::status(500).on("powerapps", "GET", ".*"));
  const auto reports_run = run("powerbi", config());
  const auto apps_run = run("power_apps", config());
  // The response body is expected word for word after the status in both messages.
  const std::string body = R"({"error":{"code":"injected","message":"Injected fault"}})";
  EXPECT_EQ(lines(reports_run.report_ids[0]),
            std::vector<std::string>{"Power BI|Fetch|Failed|API Error 403 Forbidden: " + body});
  EXPECT_EQ(lines(apps_run.report_ids[0]),
            std::vector<std::string>{"Power Apps|Fetch|Failed|API Error 500 Internal Server "
                                     "Error: " +
                                     body});
  // A failed listing still gives two events per run, as many as a successful one, so progress does
  // not stop at the failure.
  EXPECT_EQ(progress_events().size(), 4u);
}

TEST_F(InlineWorkloadTest, CasesAreCreatedOncePerDestinationWithWritableMembersOnly) {
  {
    auto guard = cloud.lock();
    auto& source = cloud.source().collection("ediscovery_cases");
    // This case mixes members that a create may carry with ones the service sets itself, such as
    // status and the dates. The check of the posted body below shows which are kept.
    source.add({{"id", "c1"},
                {"displayName", "Contoso v. Fabrikam"},
                {"description", "Litigation"},
                {"externalId", "LIT-1"},
                {"status", "active"},
                {"createdDateTime", "2023-01-01T00:00:00Z"},
                {"lastModifiedDateTime", "2023-02-01T00:00:00Z"},
                {"createdBy", {{"user", {{"displayName", "Admin"}}}}}});
    source.add({{"id", "c2"}, {"displayName", "Already there"}});
    source.add({{"id", "c3"}, {"displayName", "Refused"}});
    cloud.destination().collection("ediscovery_cases").add({{"displayName", "Already there"}});
  }
  // The first create passes and later ones get 409. "Already there" is never posted, so the second
  // POST is the one for "Refused".
  cloud.faults().add(
      Fault::status(409).on("graph", "POST", ".*ediscoveryCases").after(1).times(-1));
  // Both mappings start from alice but end at different users, which shows that a new destination
  // user does not cause a second copy.
  const auto done = run("security", config(), {mapping(), mapping("alice", "dave")});

  // One refused case does not end the workload: the three script entries still follow it.
  const std::vector<std::string> first = {
      "eDiscovery Case|Contoso v. Fabrikam|Migrated|",
      "eDiscovery Case|Already there|Skipped|Already at the destination under this name",
      "eDiscovery Case|Refused|Failed|Status 409 Conflict",
      k_requires_script,
      k_retention,
      k_labels};
  EXPECT_EQ(lines(done.report_ids[0]), first);
  // The tenant's cases and policies are done once per run: the second mapping names the first,
  // and that a case failed there.
  EXPECT_EQ(lines(done.report_ids[1]),
            std::vector<std::string>{
                "Security|eDiscovery and compliance|Skipped|migrated with alice@source.example "
                "\xE2\x9E\x94 bob@destination.example, where it failed: 1 failed entry in that "
                "report"});
  // Three source cases give two POSTs, because the name already at the destination is recognised
  // before any create is sent.
  const auto posts = cloud.log().matching("graph", "POST", ".*ediscoveryCases");
  ASSERT_EQ(posts.size(), 2u);
  // Equality on the whole body proves that id, status, both dates and createdBy were left out, not
  // just that the three wanted members are there.
  EXPECT_EQ(nlohmann::json::parse(posts[0].body_start),
            (nlohmann::json{{"displayName", "Contoso v. Fabrikam"},
                            {"description", "Litigation"},
                            {"externalId", "LIT-1"}}));
  auto guard = cloud.lock();
  // The seeded case and the migrated one make two; the refused one left nothing behind.
  EXPECT_EQ(cloud.destination().collection("ediscovery_cases").size(), 2u);
}

TEST_F(InlineWorkloadTest, SecurityWithoutCasesOrWithAFailedListing) {
  // An empty listing is reported as a skip, so it can be told apart from the failed listing below.
  const auto empty = run("security", config());
  EXPECT_EQ(lines(empty.report_ids[0]),
            (std::vector<std::string>{"eDiscovery|Cases|Skipped|No cases found", k_requires_script,
                                      k_retention, k_labels}));
  // The fault is added only now, so it affects the second run and not the first.
  cloud.faults().add(Fault::status(503).on("graph", "GET", ".*ediscoveryCases"));
  const auto failed = run("security", config());
  EXPECT_EQ(lines(failed.report_ids[0]),
            (std::vector<std::string>{"eDiscovery|Fetch|Failed|API Error 503 Service Unavailable: "
                                      R"({"error":{"code":"injected","message":"Injected fault"}})",
                                      k_requires_script, k_retention, k_labels}));
  // Three events from each of the two runs. Only the first three, those of the run without cases,
  // are compared by text.
  const auto emitted = event_lines();
  ASSERT_EQ(emitted.size(), 6u);
  EXPECT_EQ(
      emitted[0],
      "10 Checking Security & Compliance Policies (eDiscovery, DLP, Retention)... / Security");
  EXPECT_EQ(emitted[1], "50 Logging DLP & Retention Policies (PowerShell Required)... / Security");
  EXPECT_EQ(emitted[2], "100 Completed Security & Compliance Check. / Security");
}

TEST_F(InlineWorkloadTest, OneDriveFromAPersonalAccountWarnsAboutVersions) {
  {
    auto guard = cloud.lock();
    // The file is stored under the user "me", the drive that the "/me" request checked below reads
    // from.
    cloud.source().state<fake::DriveStore>().add_file("me", "root", "notes.txt",
                                                      fake::Blob::bytes("notes"));
  }
  // A personal account signs in by device code: "/me" needs a signed-in user.
  source_auth = device_code_auth(fake::k_source_tenant, "source-app");
  auto options = config();
  // Asking for all versions adds a warning entry ahead of the files but does not stop the copy.
  options.version_history = "All Versions";
  const auto done = run("onedrive", options, {mapping()}, engine::AccountKind::personal);
  EXPECT_EQ(lines(done.report_ids[0]),
            (std::vector<std::string>{
                "Configuration|Version History|Warning|Standard API only migrates latest "
                "versions. Full version history requires specialized SP API.",
                "File|notes.txt|Migrated|"}));
  EXPECT_EQ(cloud.log().count("graph", "GET", "/v1\\.0/me/drive/root/children"), 1u);
  // The source is addressed as "/me", but the file must still land in the drive of the mapped
  // destination user.
  EXPECT_EQ(drive_tree(cloud.destination(), "bob").size(), 1u);
  const auto emitted = event_lines();
  // This run is expected to emit no closing event at 100, unlike the other workloads tested here.
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0], "10 Starting OneDrive Migration / Connecting to Graph API...");
  EXPECT_EQ(emitted[1], "50 Copying Data / notes.txt");
}

}  // namespace
}  // namespace halvora::testing
