// The Intune workload over two mappings and a second run: each device-management object reaches
// the destination once, whole, in a form the service accepts.
#include <gtest/gtest.h>

#include "intune_store.hpp"
#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using Json = nlohmann::json;

class IntuneTest : public WorkloadTest {
 protected:
  void seed_source() {
    auto guard = cloud.lock();
    auto& source = cloud.source();
    fake::add_intune_object(source, fake::k_device_configurations, "windows10GeneralConfiguration",
                            "Wi-Fi", {{"version", 3}});
    fake::add_intune_object(source, fake::k_device_configurations, "windows10GeneralConfiguration",
                            "Already there");
    fake::add_intune_object(
        source, fake::k_compliance_policies, "windows10CompliancePolicy", "Compliant Windows",
        {{"passwordRequired", true},
         {"scheduledActionsForRule",
          Json::array(
              {{{"id", "r1"},
                {"ruleName", "PasswordRequired"},
                {"scheduledActionConfigurations",
                 Json::array(
                     {{{"id", "a1"}, {"actionType", "block"}, {"gracePeriodHours", 0}}})}}})}});
    fake::add_intune_object(
        source, fake::k_app_protection_policies, "iosManagedAppProtection", "iOS protection",
        {{"pinRequired", true},
         {"apps", Json::array({{{"id", "com.microsoft.outlook.ios"},
                                {"version", "1"},
                                {"mobileAppIdentifier",
                                 {{"@odata.type", "#microsoft.graph.iosMobileAppIdentifier"},
                                  {"bundleId", "com.microsoft.outlook"}}}}})}});
    fake::add_intune_object(source, fake::k_mobile_apps, "webApp", "Portal",
                            {{"appUrl", "https://portal.example"}, {"size", 0}});
    fake::add_intune_object(source, fake::k_mobile_apps, "iosVppApp", "Pages");
    fake::add_intune_object(source, fake::k_mobile_apps, "win32LobApp", "Agent");
    fake::add_intune_object(
        source, fake::k_conditional_access_policies, "conditionalAccessPolicy", "Require MFA",
        {{"state", "enabled"},
         {"modifiedDateTime", "2024-04-03T07:00:00Z"},
         {"conditions",
          {{"users", {{"includeUsers", {"All"}}, {"excludeGroups", {"0f1e2d3c"}}}},
           {"applications", {{"includeApplications", {"Office365"}}}}}}});
    fake::add_intune_object(
        source, fake::k_conditional_access_policies, "conditionalAccessPolicy", "Everyone",
        {{"state", "enabled"},
         {"conditions",
          {{"users", {{"includeUsers", {"All"}}, {"excludeUsers", {"GuestsOrExternalUsers"}}}},
           {"locations", {{"includeLocations", {"AllTrusted"}}}}}}});
    auto& baseline =
        source.collection(fake::k_intents)
            .add({{"@odata.type", "#microsoft.graph.deviceManagementIntent"},
                  {"displayName", "Windows baseline"},
                  {"description", "Hardened"},
                  {"templateId", "tmpl-1"},
                  {"settings",
                   Json::array(
                       {{{"@odata.type", "#microsoft.graph.deviceManagementBooleanSettingInstance"},
                         {"id", "s1"},
                         {"definitionId", "deviceConfiguration--firewall"},
                         {"valueJson", "true"}}})}});
    baseline["id"] = "intent-1";
    fake::add_intune_object(cloud.destination(), fake::k_device_configurations,
                            "windows10GeneralConfiguration", "Already there");
  }

  engine::MigrationConfig with_baselines() {
    auto options = config();
    options.migrate_security_baselines = true;
    return options;
  }
};

constexpr const char* k_exists = "An object of this name and type exists at the destination";
constexpr const char* k_pages =
    "Mobile App|Pages|Manual Action Required|Apps of type iosVppApp carry store licences or "
    "uploaded content; add it in the destination tenant by hand.";
constexpr const char* k_agent =
    "Mobile App|Agent|Manual Action Required|Apps of type win32LobApp carry store licences or "
    "uploaded content; add it in the destination tenant by hand.";

TEST_F(IntuneTest, ObjectsArriveOncePerDestinationOverMappingsAndRuns) {
  seed_source();
  const auto done = run("intune", with_baselines(), {mapping(), mapping("alice", "dave")});

  const std::vector<std::string> first = {
      "Device Configuration|Wi-Fi|Migrated|",
      std::string("Device Configuration|Already there|Skipped|") + k_exists,
      "Compliance Policy|Compliant Windows|Migrated|",
      "App Protection|iOS protection|Migrated|",
      "Mobile App|Portal|Migrated|",
      k_pages,
      k_agent,
      "Conditional Access|Require MFA|Manual Action Required|Created disabled; map these source "
      "ids by hand: excludeGroups 0f1e2d3c",
      "Conditional Access|Everyone|Migrated (Disabled)|",
      "Security Baseline|Windows baseline|Migrated|"};
  EXPECT_EQ(lines(done.report_ids[0]), first);
  const std::vector<std::string> again = {
      std::string("Device Configuration|Wi-Fi|Skipped|") + k_exists,
      std::string("Device Configuration|Already there|Skipped|") + k_exists,
      std::string("Compliance Policy|Compliant Windows|Skipped|") + k_exists,
      std::string("App Protection|iOS protection|Skipped|") + k_exists,
      std::string("Mobile App|Portal|Skipped|") + k_exists,
      k_pages,
      k_agent,
      std::string("Conditional Access|Require MFA|Skipped|") + k_exists,
      std::string("Conditional Access|Everyone|Skipped|") + k_exists,
      std::string("Security Baseline|Windows baseline|Skipped|") + k_exists};
  EXPECT_EQ(lines(done.report_ids[1]), again);

  const auto posts_after_first_run = cloud.log().matching("graph", "POST", ".*").size();
  EXPECT_EQ(posts_after_first_run, 7u);
  const auto rerun = run("intune", with_baselines());
  EXPECT_EQ(lines(rerun.report_ids[0]), again);
  EXPECT_EQ(cloud.log().matching("graph", "POST", ".*").size(), posts_after_first_run);

  auto guard = cloud.lock();
  auto& dest = cloud.destination();
  EXPECT_EQ(dest.collection(fake::k_device_configurations).size(), 2u);
  ASSERT_EQ(dest.collection(fake::k_compliance_policies).size(), 1u);
  const auto& compliance = dest.collection(fake::k_compliance_policies).items()[0];
  EXPECT_EQ(compliance["scheduledActionsForRule"],
            Json::parse(R"([{"ruleName":"PasswordRequired","scheduledActionConfigurations":
                            [{"actionType":"block","gracePeriodHours":0}]}])"));
  EXPECT_EQ(compliance["passwordRequired"], true);
  ASSERT_EQ(dest.collection(fake::k_app_protection_policies).size(), 1u);
  const auto& protection = dest.collection(fake::k_app_protection_policies).items()[0];
  EXPECT_EQ(protection["@odata.type"], "#microsoft.graph.iosManagedAppProtection");
  EXPECT_EQ(protection["apps"][0]["mobileAppIdentifier"]["bundleId"], "com.microsoft.outlook");
  EXPECT_EQ(dest.collection(fake::k_mobile_apps).size(), 1u);
  ASSERT_EQ(dest.collection(fake::k_conditional_access_policies).size(), 2u);
  for (const auto& policy : dest.collection(fake::k_conditional_access_policies).items()) {
    EXPECT_EQ(policy["state"], "disabled");
  }
  ASSERT_EQ(dest.collection(fake::k_intents).size(), 1u);
  const auto& intent = dest.collection(fake::k_intents).items()[0];
  EXPECT_EQ(intent["templateId"], "tmpl-1");
  EXPECT_EQ(intent["settings"][0]["definitionId"], "deviceConfiguration--firewall");
}

TEST_F(IntuneTest, RefusalsAndFailedListingsAreFailedEntries) {
  {
    auto guard = cloud.lock();
    // A policy state the service does not know is replaced; an unknown protection type is not
    // posted anywhere.
    fake::add_intune_object(cloud.source(), fake::k_app_protection_policies,
                            "windowsManagedAppProtection", "Windows protection");
    fake::add_intune_object(cloud.source(), fake::k_compliance_policies,
                            "windows10CompliancePolicy", "No actions");
  }
  cloud.faults().add(fake::Fault::status(403).on("graph", "GET", ".*deviceConfigurations.*"));
  const auto done = run("intune", config());
  const auto entries = lines(done.report_ids[0]);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].starts_with("Device Configuration|Fetch|Failed|")) << entries[0];
  EXPECT_TRUE(entries[1].starts_with("Compliance Policy|No actions|Failed|")) << entries[1];
  EXPECT_NE(entries[1].find("scheduledActionsForRule"), std::string::npos) << entries[1];
  EXPECT_EQ(entries[2],
            "App Protection|Windows protection|Manual Action Required|Policies of type "
            "windowsManagedAppProtection cannot be created through Graph; recreate it by hand.");
  EXPECT_TRUE(cloud.log().matching("graph", "GET", ".*/beta/.*").empty());
  EXPECT_EQ(progress_events().size(), 6u);
}

}  // namespace
}  // namespace halvora::testing
