// The Intune workload over two mappings and a second run: each device-management object reaches
// the destination once, whole, in a form the service accepts.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "intune_store.hpp"
#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using Json = nlohmann::json;

// Gives the Intune tests a shared source tenant and options. The tests compare report entries,
// logged requests and the stored destination objects, since an entry alone would not prove what
// was created.
class IntuneTest : public WorkloadTest {
 protected:
  // Fills the source with objects that cover the different outcomes: created, already present,
  // manual action and left out. It takes the lock itself and releases it on return, so a run can
  // follow directly.
  void seed_source() {
    auto guard = cloud.lock();
    auto& source = cloud.source();
    fake::add_intune_object(source, fake::k_device_configurations, "windows10GeneralConfiguration",
                            "Wi-Fi", {{"version", 3}});
    // The destination gets an object of the same type and name at the end of this method, so this
    // one must be skipped.
    fake::add_intune_object(source, fake::k_device_configurations, "windows10GeneralConfiguration",
                            "Already there");
    // The nested ids r1 and a1 belong to the source. They are here so that a test can check they
    // are gone from the created policy at both levels.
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
    // The app identifier is nested two levels down; the first test reads its bundleId at the
    // destination to show that the list of apps travels with the policy.
    fake::add_intune_object(
        source, fake::k_app_protection_policies, "iosManagedAppProtection", "iOS protection",
        {{"pinRequired", true},
         {"apps", Json::array({{{"id", "com.microsoft.outlook.ios"},
                                {"version", "1"},
                                {"mobileAppIdentifier",
                                 {{"@odata.type", "#microsoft.graph.iosMobileAppIdentifier"},
                                  {"bundleId", "com.microsoft.outlook"}}}}})}});
    // Of the three apps only the webApp can be created. The iosVppApp and win32LobApp after it
    // must end as manual actions.
    fake::add_intune_object(source, fake::k_mobile_apps, "webApp", "Portal",
                            {{"appUrl", "https://portal.example"}, {"size", 0}});
    fake::add_intune_object(source, fake::k_mobile_apps, "iosVppApp", "Pages");
    fake::add_intune_object(source, fake::k_mobile_apps, "win32LobApp", "Agent");
    // The excluded group is a source id with no meaning in another tenant, so this policy is
    // created disabled and its entry names the id. "All" and "Office365" are keywords and are not
    // listed there.
    fake::add_intune_object(
        source, fake::k_conditional_access_policies, "conditionalAccessPolicy", "Require MFA",
        {{"state", "enabled"},
         {"modifiedDateTime", "2024-04-03T07:00:00Z"},
         {"conditions",
          {{"users", {{"includeUsers", {"All"}}, {"excludeGroups", {"0f1e2d3c"}}}},
           {"applications", {{"includeApplications", {"Office365"}}}}}}});
    // Everything this policy refers to is a keyword, such as "GuestsOrExternalUsers" or
    // "AllTrusted", so there is nothing to map by hand and it counts as migrated, though disabled.
    fake::add_intune_object(
        source, fake::k_conditional_access_policies, "conditionalAccessPolicy", "Everyone",
        {{"state", "enabled"},
         {"conditions",
          {{"users", {{"includeUsers", {"All"}}, {"excludeUsers", {"GuestsOrExternalUsers"}}}},
           {"locations", {{"includeLocations", {"AllTrusted"}}}}}}});
    // add returns a reference to the stored object, which is used below to set the id in place.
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
    // Only intents of a security baseline template are baselines: an Edge baseline is one, an
    // endpoint security firewall policy and a device configuration intent are not.
    fake::add_intune_template(source, "tmpl-1", "Security Baseline for Windows 10",
                              "securityBaseline");
    fake::add_intune_template(source, "tmpl-edge", "Microsoft Edge baseline",
                              "microsoftEdgeSecurityBaseline");
    fake::add_intune_template(source, "tmpl-fw", "Microsoft Defender Firewall", "securityTemplate",
                              "firewall");
    fake::add_intune_template(source, "tmpl-dc", "Device restrictions", "deviceConfiguration");
    // Of these three only "Edge baseline" may be copied. std::pair deduces plain character
    // pointers from the literals, so the elements share one type despite their different lengths,
    // as the braced list requires.
    for (const auto& [name, template_id] :
         {std::pair{"Edge baseline", "tmpl-edge"}, std::pair{"Firewall", "tmpl-fw"},
          std::pair{"Restrictions", "tmpl-dc"}}) {
      source.collection(fake::k_intents)
          .add({{"@odata.type", "#microsoft.graph.deviceManagementIntent"},
                {"id", std::string("intent-") + template_id},
                {"displayName", name},
                {"templateId", template_id},
                {"settings", Json::array()}});
    }
    // This is the only object at the destination before the first run. It makes one of the two
    // device configurations a skip, while the other must still be created.
    fake::add_intune_object(cloud.destination(), fake::k_device_configurations,
                            "windows10GeneralConfiguration", "Already there");
  }

  // Baselines are switched on by this option. The tests that pass plain config() put no intents in
  // the source.
  engine::MigrationConfig with_baselines() {
    auto options = config();
    options.migrate_security_baselines = true;
    return options;
  }
};

// This is only the message part of an entry, while the two constants below are whole entries. It
// is joined through std::string because two character pointers cannot be added.
constexpr const char* k_exists = "Already at the destination under this name";
constexpr const char* k_pages =
    "Mobile App|Pages|Manual Action Required|Apps of type iosVppApp carry store licences or "
    "uploaded content; add it in the destination tenant by hand.";
constexpr const char* k_agent =
    "Mobile App|Agent|Manual Action Required|Apps of type win32LobApp carry store licences or "
    "uploaded content; add it in the destination tenant by hand.";

TEST_F(IntuneTest, ObjectsArriveOncePerDestinationOverMappingsAndRuns) {
  seed_source();
  // The two mappings share one source and one destination tenant, so the second must add no
  // objects.
  const auto done = run("intune", with_baselines(), {mapping(), mapping("alice", "dave")});

  // The entries follow the order of the object kinds. Thirteen source objects give eleven entries:
  // the firewall and device restriction intents are left out without a line of their own.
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
      "Security Baseline|Windows baseline|Migrated|",
      "Security Baseline|Edge baseline|Migrated|"};
  EXPECT_EQ(lines(done.report_ids[0]), first);
  EXPECT_EQ(lines(done.report_ids[1]),
            std::vector<std::string>{"Intune|Device management|Skipped|migrated with "
                                     "alice@source.example \xE2\x9E\x94 bob@destination.example"});
  // On a second run everything that was created is skipped by name. The two store or uploaded apps
  // are reported as manual actions again, since nothing was created for them, and "Require MFA" is
  // now a plain skip without its list of ids.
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
      std::string("Security Baseline|Windows baseline|Skipped|") + k_exists,
      std::string("Security Baseline|Edge baseline|Skipped|") + k_exists};

  const auto posts_after_first_run = cloud.log().matching("graph", "POST", ".*").size();
  // One POST each for Wi-Fi, the compliance policy, the app protection and the web app, two for
  // conditional access and two for baselines: 1 + 1 + 1 + 1 + 2 + 2 = 8. The second mapping adds
  // none.
  EXPECT_EQ(posts_after_first_run, 8u);
  const auto rerun = run("intune", with_baselines());
  EXPECT_EQ(lines(rerun.report_ids[0]), again);
  // The log keeps growing across runs, so an unchanged total means that the rerun created nothing.
  EXPECT_EQ(cloud.log().matching("graph", "POST", ".*").size(), posts_after_first_run);

  // The stores are read directly from here on, so the lock is taken once the last run is over.
  auto guard = cloud.lock();
  auto& dest = cloud.destination();
  // The object seeded at the destination and the copied Wi-Fi; a third would mean that one of them
  // was duplicated.
  EXPECT_EQ(dest.collection(fake::k_device_configurations).size(), 2u);
  ASSERT_EQ(dest.collection(fake::k_compliance_policies).size(), 1u);
  const auto& compliance = dest.collection(fake::k_compliance_policies).items()[0];
  // Comparing the whole member proves that the ids r1 and a1 were removed while the rule and its
  // action were kept.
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
  // Both policies were enabled at the source. They must arrive disabled, whether or not they need
  // ids mapped by hand, so that neither takes effect in the destination before someone turns it
  // on.
  for (const auto& policy : dest.collection(fake::k_conditional_access_policies).items()) {
    EXPECT_EQ(policy["state"], "disabled");
  }
  // Only two of the four source intents arrive. The checks below rely on the collection keeping
  // them in the order in which they were created.
  ASSERT_EQ(dest.collection(fake::k_intents).size(), 2u);
  const auto& intent = dest.collection(fake::k_intents).items()[0];
  EXPECT_EQ(intent["templateId"], "tmpl-1");
  // The settings must come along with the intent; a baseline created from its template id alone
  // would lack them.
  EXPECT_EQ(intent["settings"][0]["definitionId"], "deviceConfiguration--firewall");
  EXPECT_EQ(dest.collection(fake::k_intents).items()[1]["templateId"], "tmpl-edge");
}

TEST_F(IntuneTest, RefusalsAndFailedListingsAreFailedEntries) {
  {
    auto guard = cloud.lock();
    // A policy state the service does not know is replaced; an unknown protection type is not
    // posted anywhere.
    fake::add_intune_object(cloud.source(), fake::k_app_protection_policies,
                            "windowsManagedAppProtection", "Windows protection");
    // Seeded without scheduledActionsForRule. The service refuses such a policy, and the entry
    // must carry a message that names the missing member.
    fake::add_intune_object(cloud.source(), fake::k_compliance_policies,
                            "windows10CompliancePolicy", "No actions");
  }
  // Only the first listing is refused, which shows that the kinds after it are still processed.
  cloud.faults().add(fake::Fault::status(403).on("graph", "GET", ".*deviceConfigurations.*"));
  const auto done = run("intune", config());
  const auto entries = lines(done.report_ids[0]);
  // One entry each for the failed listing, the refused policy and the unsupported type. Kinds with
  // nothing in the source add no entry.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].starts_with("Device Configuration|Fetch|Failed|")) << entries[0];
  EXPECT_TRUE(entries[1].starts_with("Compliance Policy|No actions|Failed|")) << entries[1];
  EXPECT_NE(entries[1].find("scheduledActionsForRule"), std::string::npos) << entries[1];
  EXPECT_EQ(entries[2],
            "App Protection|Windows protection|Manual Action Required|Policies of type "
            "windowsManagedAppProtection cannot be created through Graph; recreate it by hand.");
  // With baselines left off the run must not touch the beta endpoint at all.
  EXPECT_TRUE(cloud.log().matching("graph", "GET", ".*/beta/.*").empty());
  EXPECT_EQ(progress_events().size(), 6u);
}

TEST_F(IntuneTest, ThreeMappingsRunItOnceAndTheLaterOnesSayWhetherItFailed) {
  // Two runs of three mappings over one cloud: the second adds an app whose create is refused.
  struct Case {
    const char* name;
    const char* collection;
    const char* type;
    const char* display_name;
    bool refused;
    // The report of the first mapping, which does the work.
    std::vector<std::string> first;
    // The single entry expected in the reports of both later mappings.
    std::string later;
  };
  const std::string with_alice =
      "Intune|Device management|Skipped|migrated with alice@source.example \xE2\x9E\x94 "
      "bob@destination.example";
  // In the second case Wi-Fi is already at the destination and is skipped, which leaves the new
  // app as the only object to create.
  const Case cases[] = {
      {"all created",
       fake::k_device_configurations,
       "windows10GeneralConfiguration",
       "Wi-Fi",
       false,
       {"Device Configuration|Wi-Fi|Migrated|"},
       with_alice},
      {"one refused",
       fake::k_mobile_apps,
       "webApp",
       "Portal",
       true,
       {std::string("Device Configuration|Wi-Fi|Skipped|") + k_exists,
        "Mobile App|Portal|Failed|API Error 400 Bad Request: "
        R"({"error":{"code":"injected","message":"Injected fault"}})"},
       with_alice + ", where it failed: 1 failed entry in that report"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto guard = cloud.lock();
      fake::add_intune_object(cloud.source(), c.collection, c.type, c.display_name);
    }
    // The fault matches any create, but the only one this run attempts is that of the app, so
    // exactly one entry fails.
    if (c.refused) cloud.faults().add(fake::Fault::status(400).on("graph", "POST", ".*"));
    // The log covers the earlier cases too, so only the difference counts.
    const auto posts_before = cloud.log().matching("graph", "POST", ".*").size();
    // The three mappings have different source and destination users, so the work is shared by
    // tenant and not by user.
    const auto done =
        run("intune", config(), {mapping(), mapping("carol", "dave"), mapping("erin", "frank")});
    EXPECT_EQ(lines(done.report_ids[0]), c.first);
    EXPECT_EQ(lines(done.report_ids[1]), std::vector<std::string>{c.later});
    // The third mapping names the first one, not the second, which was itself skipped.
    EXPECT_EQ(lines(done.report_ids[2]), std::vector<std::string>{c.later});
    // One create per case, however many mappings there are. A refused POST is logged as well, and
    // the later mappings do not try it again.
    EXPECT_EQ(cloud.log().matching("graph", "POST", ".*").size(), posts_before + 1);
  }
  auto guard = cloud.lock();
  EXPECT_EQ(cloud.destination().collection(fake::k_device_configurations).size(), 1u);
  EXPECT_EQ(cloud.destination().collection(fake::k_mobile_apps).size(), 0u);
}

TEST_F(IntuneTest, ObjectsThatShareANameOrHaveNoneArriveOnceAcrossRuns) {
  {
    auto guard = cloud.lock();
    auto& source = cloud.source();
    // Two objects with the same type and name that differ only in ssid. Matching by name alone
    // would take both for the one at the destination and lose "guest".
    for (const char* ssid : {"corp", "guest"}) {
      fake::add_intune_object(source, fake::k_device_configurations,
                              "windows10GeneralConfiguration", "Wi-Fi", {{"ssid", ssid}});
    }
    // The same name in another type is another object.
    fake::add_intune_object(source, fake::k_device_configurations, "iosGeneralDeviceConfiguration",
                            "Wi-Fi");
    for (const char* url : {"https://one.example", "https://two.example"}) {
      // The helper needs a name, so an empty one is passed and the member is then erased from the
      // stored object, leaving an app with no displayName at all.
      fake::add_intune_object(source, fake::k_mobile_apps, "webApp", "", {{"appUrl", url}})
          .erase("displayName");
    }
    // The destination holds one of the two namesakes, so one must be skipped and the other still
    // created.
    fake::add_intune_object(cloud.destination(), fake::k_device_configurations,
                            "windows10GeneralConfiguration", "Wi-Fi", {{"ssid", "corp"}});
  }
  const auto first = run("intune", config());
  // One existing object accounts for one source object only: two Wi-Fi of the Windows type against
  // one at the destination give one skip and one create. The iOS type has no match there and is
  // created too.
  EXPECT_EQ(lines(first.report_ids[0]),
            (std::vector<std::string>{
                std::string("Device Configuration|Wi-Fi|Skipped|") + k_exists,
                "Device Configuration|Wi-Fi|Migrated|", "Device Configuration|Wi-Fi|Migrated|",
                "Mobile App|Unnamed App|Migrated|", "Mobile App|Unnamed App|Migrated|"}));
  const auto second = run("intune", config());
  // All three Wi-Fi objects now have a counterpart. The unnamed apps have no name to match, so
  // their skip has a different message, one that refers to the earlier run.
  EXPECT_EQ(
      lines(second.report_ids[0]),
      (std::vector<std::string>{std::string("Device Configuration|Wi-Fi|Skipped|") + k_exists,
                                std::string("Device Configuration|Wi-Fi|Skipped|") + k_exists,
                                std::string("Device Configuration|Wi-Fi|Skipped|") + k_exists,
                                "Mobile App|Unnamed App|Skipped|Already copied by an earlier run",
                                "Mobile App|Unnamed App|Skipped|Already copied by an earlier "
                                "run"}));

  // The destination holds what the source holds, each once.
  const auto shape = [](fake::Tenant& tenant, const char* collection) {
    // A multiset keeps duplicates, so an object copied twice makes the comparison fail where a
    // plain set would hide it.
    std::multiset<std::string> objects;
    for (const auto& object : tenant.collection(collection).items()) {
      objects.insert(object.value("@odata.type", "") + " " + object.value("displayName", "-") +
                     " " + object.value("ssid", object.value("appUrl", "")));
    }
    return objects;
  };
  auto guard = cloud.lock();
  for (const auto* collection : {fake::k_device_configurations, fake::k_mobile_apps}) {
    EXPECT_EQ(shape(cloud.destination(), collection), shape(cloud.source(), collection))
        << collection;
  }
}

TEST_F(IntuneTest, ClosingTheApplicationEndsTheRunBetweenObjectsAndItIsInterrupted) {
  seed_source();
  // The application closes as the compliance policies begin: the device configurations are
  // done, the compliance policies are listed and none is created, nothing after them is read.
  events.on_progress = [&](const std::string& status) {
    if (status == "Migrating Compliance Policies...") {
      (void)runner.stop_and_wait(std::chrono::milliseconds(0));
    }
  };
  const auto done = start("intune", with_baselines(), {mapping(), mapping("carol", "dave")});
  // The second mapping never begins, so it has no report.
  ASSERT_EQ(done.report_ids.size(), 1u);
  EXPECT_EQ(status_of(done.report_ids[0]), "Interrupted");
  // Entries written before the stop are kept, and a last one says why the run ended. The
  // compliance policy has no entry because it was not attempted.
  EXPECT_EQ(lines(done.report_ids[0]),
            (std::vector<std::string>{
                "Device Configuration|Wi-Fi|Migrated|",
                std::string("Device Configuration|Already there|Skipped|") + k_exists,
                "intune|Workload|Failed|The application was closed before this migration ended"}));
  // The single POST is that of Wi-Fi, the only device configuration the destination lacked.
  EXPECT_EQ(cloud.log().matching("graph", "POST", ".*").size(), 1u);
  // Mobile apps come after the compliance policies, so the absence of their listing shows that the
  // run did not go on to later kinds.
  EXPECT_TRUE(cloud.log().matching("graph", "GET", ".*/mobileApps.*").empty());
  auto guard = cloud.lock();
  EXPECT_EQ(cloud.destination().collection(fake::k_device_configurations).size(), 2u);
  EXPECT_EQ(cloud.destination().collection(fake::k_compliance_policies).size(), 0u);
}

}  // namespace
}  // namespace halvora::testing
