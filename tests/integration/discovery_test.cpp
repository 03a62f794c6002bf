// The tenant listings, team details, mail folders, workload statistics and the assessment, over
// real HTTP against the fake cloud.
#include <algorithm>

#include "drive_store.hpp"
#include "group_store.hpp"
#include "halvora/preview/assessment.hpp"
#include "halvora/preview/detail_listings.hpp"
#include "halvora/preview/discovery_commands.hpp"
#include "halvora/preview/workload_stats.hpp"
#include "mail_store.hpp"
#include "preview_fixture.hpp"
#include "site_store.hpp"
#include "team_store.hpp"
#include "usage_reports.hpp"
#include "user_store.hpp"

namespace halvora::testing {
namespace {

using preview::DiscoveryAnswer;
using preview::Services;
using ListingBody = DiscoveryAnswer (*)(const base::CommandArgs&, const Services&);

// A source tenant with a few objects of each kind that the preview lists. The expected counts
// below follow from SetUp: three users of whom one is a guest, three groups of which one is a
// team, and one site.
class DiscoveryTest : public PreviewTest {
 protected:
  std::string team_id;

  void SetUp() override {
    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    fake::add_user(tenant, "Ann Lee", "ann@source-tenant");
    // Bob has a mail address but no sign-in name, which makes the listing fall back to the mail.
    fake::add_user(tenant, "Bob Ray", "bob@source-tenant", {{"userPrincipalName", nullptr}});
    fake::add_guest(tenant, "Gus Guest", "gus@fabrikam.com");
    fake::add_group(tenant, fake::GroupKind::security, "Auditors", "auditors");
    fake::add_group(tenant, fake::GroupKind::microsoft365, "Sales", "sales");
    // The id is taken from the new team, as the tests need it for paths and for adding members.
    team_id = fake::add_team(tenant, "Project X", "projectx", {{"description", "Launch"}})["id"];
    fake::add_site(tenant, "Marketing", "marketing");
  }

  // Calls a listing with the arguments they all share. An empty `token` stands for the application
  // token, so a personal account has to pass its own.
  DiscoveryAnswer listing(ListingBody body, bool personal = false, const std::string& token = "") {
    return body(
        base::CommandArgs({{"token", token.empty() ? app_token : token}, {"isPersonal", personal}},
                          "listing"),
        services);
  }
};

// Keeps the order of the listing, so a comparison also checks the order. It needs a "display_name"
// in each entry.
std::vector<std::string> names(const nlohmann::ordered_json& list) {
  std::vector<std::string> found;
  for (const auto& entry : list) found.push_back(entry["display_name"]);
  return found;
}

// All listings have the same signature, so one table can run them. A group without a description
// shows its kind, "Security Group", in the email field.
TEST_F(DiscoveryTest, EachListingAnswersItsRecords) {
  struct Case {
    const char* name;
    ListingBody body;
    nlohmann::ordered_json first;
    std::size_t count;
  };
  const Case cases[] = {
      {"users, mail when no sign-in name",
       preview::fetch_tenant_users,
       {{"display_name", "Bob Ray"}, {"email", "bob@source-tenant"}},
       3},
      {"guests", preview::fetch_guest_users, {{"display_name", "Gus Guest"}}, 1},
      {"security groups: no description",
       preview::fetch_security_groups,
       {{"display_name", "Auditors"}, {"email", "Security Group"}},
       1},
      {"Microsoft 365 groups",
       preview::fetch_m365_groups,
       {{"display_name", "Sales"}, {"email", "sales@source-tenant"}},
       2},
      {"teams",
       preview::fetch_tenant_teams,
       {{"display_name", "Project X"}, {"description", "Launch"}},
       1},
      {"sites",
       preview::fetch_tenant_sites,
       {{"display_name", "Marketing"},
        {"web_url", "https://source-tenant.sharepoint.com/sites/marketing"}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = listing(c.body);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), c.count);
    // For users the record to compare is the second one, Bob, who has no sign-in name; in the
    // other listings it is the first.
    const auto& found = std::string(c.name).starts_with("users") ? (*list)[1] : (*list)[0];
    // Compares the keys named in the case and no others, so a listing may carry more fields
    // without failing here.
    for (const auto& [key, value] : c.first.items()) EXPECT_EQ(found[key], value) << key;
  }
}

// A guest stands for a person of another organisation: the user listing marks it by its type, or
// by the "#EXT#" of its sign-in name where the type is missing.
TEST_F(DiscoveryTest, GuestsAreMarkedInTheUserListings) {
  {
    auto guard = cloud.lock();
    auto& untyped = fake::add_user(cloud.source(), "Ed Ext",
                                   "ed_fabrikam.com#EXT#@source-tenant.onmicrosoft.com");
    // With the type gone, the "#EXT#" in the sign-in name is all that is left to tell a guest by.
    untyped.erase("userType");
    // A guest whose sign-in name does not show it: only its type, which the listing must ask
    // for, tells.
    fake::add_user(cloud.source(), "Tia Typed", "tia@source-tenant", {{"userType", "Guest"}});
  }
  struct Case {
    const char* name;
    bool guest;
  };
  const Case cases[] = {
      {"Ann Lee", false}, {"Bob Ray", false}, {"Gus Guest", true},
      {"Ed Ext", true},   {"Tia Typed", true}};
  const auto users = listing(preview::fetch_tenant_users);
  ASSERT_TRUE(users) << users.error();
  // Equal sizes, together with a search by name for each case, mean that no listed user goes
  // unchecked.
  ASSERT_EQ(users->size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = std::ranges::find_if(
        *users, [&](const auto& entry) { return entry["display_name"] == c.name; });
    // Has to stop the test here, since the next line reads through the iterator.
    ASSERT_NE(found, users->end());
    EXPECT_EQ((*found)["is_guest"], c.guest);
  }
  const auto guests = listing(preview::fetch_guest_users);
  ASSERT_TRUE(guests) << guests.error();
  // The guest listing marks its entries as well, so the two listings agree on the same person.
  for (const auto& guest : *guests) EXPECT_EQ(guest["is_guest"], true);
  const auto groups = listing(preview::fetch_m365_groups);
  ASSERT_TRUE(groups) << groups.error();
  // Groups have no such field at all, which is different from having it set to false.
  EXPECT_FALSE((*groups)[0].contains("is_guest"));
}

TEST_F(DiscoveryTest, ListingsAreCompleteAcrossPages) {
  {
    auto guard = cloud.lock();
    // With the three users of SetUp this makes 1203: one page of 999 and one of 204, so a listing
    // that stopped at the first page would be caught.
    for (int i = 0; i < 1200; ++i) {
      fake::add_user(cloud.source(), "User " + std::to_string(i), "u" + std::to_string(i) + "@x");
    }
  }
  const auto list = listing(preview::fetch_tenant_users);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 1203u);
  EXPECT_EQ(cloud.log().count("graph", "GET", "/v1.0/users"), 2u) << "pages of 999";
}

// An empty list would read as a tenant with nothing in it, so each refusal has to come back as an
// error with its status.
TEST_F(DiscoveryTest, RefusalsAreErrorsNotEmptyTenants) {
  struct Case {
    const char* name;
    ListingBody body;
    const char* path;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"users", preview::fetch_tenant_users, "/v1.0/users", 403, "Graph API Error: 403 Forbidden"},
      {"sites", preview::fetch_tenant_sites, "/v1.0/sites", 401,
       "Graph API Error: 401 Unauthorized"},
      {"teams: only a 400 lists every group", preview::fetch_tenant_teams, "/v1.0/groups", 403,
       "Graph API Error: 403 Forbidden"},
      {"throttled past the retries", preview::fetch_guest_users, "/v1.0/users", 429,
       "Graph API Error: 429 Too Many Requests"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault of the case before is meant to last, and on the same path it could answer in place
    // of the new one.
    cloud.faults().clear();
    auto fault = fake::Fault::status(c.status).on("graph", "GET", c.path).times(-1);
    // 61 seconds is more than the listing is ready to wait, so the 429 is returned at once as the
    // error.
    if (c.status == 429) fault.retry_after("61");
    cloud.faults().add(fault);
    const auto list = listing(c.body);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().text, c.error);
  }
  // Checked after the loop, so it holds for all four cases: the 401 and 403 are not retried after
  // a pause either.
  EXPECT_TRUE(sleeper.waits().empty()) << "a wait past the budget is not waited";
}

TEST_F(DiscoveryTest, ThrottlingIsWaitedOutWithinTheBudget) {
  // Two refusals of 20 seconds each come to 40, which still fits the budget that 61 exceeds above;
  // the third request succeeds.
  cloud.faults().add(
      fake::Fault::status(429).retry_after("20").on("graph", "GET", "/v1.0/users").times(2));
  const auto list = listing(preview::fetch_tenant_users);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 3u);
  EXPECT_EQ(sleeper.waits().size(), 2u);
}

// When the service refuses the filter, the listing asks for the groups without it and picks out
// the teams itself.
TEST_F(DiscoveryTest, TeamsFallBackToEveryGroupOnlyWhenTheFilterIsRefused) {
  {
    auto guard = cloud.lock();
    // A group that only a comparison without regard to case would take for a team. The ones from
    // SetUp that are no teams have to drop out too.
    fake::add_group(cloud.source(), fake::GroupKind::microsoft365, "Lower", "lower",
                    {{"resourceProvisioningOptions", {"team"}}});
  }
  // The fault goes by the path, which the filtered and the unfiltered request share. Once is
  // therefore the right number: a second 400 would hit the fallback as well.
  cloud.faults().add(fake::Fault::status(400).on("graph", "GET", "/v1.0/groups").times(1));
  const auto list = listing(preview::fetch_tenant_teams);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(names(*list), std::vector<std::string>{"Project X"}) << "\"team\" is not \"Team\"";
}

// A personal account has no directory, so the user listing consists of the account itself.
TEST_F(DiscoveryTest, APersonalAccountListsItselfAndNothingElse) {
  const auto users = listing(preview::fetch_tenant_users, true, user_token);
  ASSERT_TRUE(users) << users.error();
  EXPECT_EQ(names(*users), std::vector<std::string>{"Signed-in user"});
  for (auto body :
       {preview::fetch_guest_users, preview::fetch_security_groups, preview::fetch_m365_groups,
        preview::fetch_tenant_teams, preview::fetch_tenant_sites}) {
    EXPECT_EQ(listing(body, true, user_token)->size(), 0u);
  }
  // The one request is that of the user listing. The other five answer with an empty list without
  // asking the service.
  EXPECT_EQ(graph_requests(), 1u);
}

TEST_F(DiscoveryTest, TeamDetailsAndMailFolders) {
  {
    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    // The first user is Ann, the only member expected below.
    fake::add_group_member(tenant, team_id, tenant.collection("users").items()[0]["id"]);
    fake::add_channel(tenant, team_id, "Design");
    tenant.state<fake::MailStore>().resolve_folder("me", "inbox");
  }
  const auto details = call(preview::fetch_team_details, "fetch_team_details",
                            {{"token", app_token}, {"teamId", team_id}});
  ASSERT_TRUE(details) << details.error();
  // Comparing the whole text also fixes the order of the fields and shows that there are no
  // others.
  EXPECT_EQ(details->dump(), R"({"channels":["General","Design"],"members":["Ann Lee"]})");

  // Each reserved character would change the request if sent as it is: "/" starts a new segment,
  // "?" the query and "#" the fragment.
  const auto unknown = call(preview::fetch_team_details, "fetch_team_details",
                            {{"token", app_token}, {"teamId", "a/b?c#d"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text, "Graph API Error: 404 Not Found");
  // The log shows the id arriving as one segment. The 404 alone would not prove it, as a wrong
  // path could give that too.
  EXPECT_EQ(cloud.log().count("graph", "GET", "/v1.0/teams/a%2Fb%3Fc%23d/channels"), 1u);

  const auto folders =
      call(preview::fetch_mail_folders, "fetch_mail_folders", {{"token", user_token}});
  ASSERT_TRUE(folders) << folders.error();
  EXPECT_GT(folders->size(), 3u);
  // Four fields to a folder; their names are not checked here.
  EXPECT_EQ((*folders)[0].size(), 4u);
  // "/me" has no meaning for an application, so such a token is refused with advice and not with
  // the service's own error. The second token is recognised by its claims alone.
  for (const auto& token : {app_token, jwt({{"idtyp", "app"}, {"roles", {"Mail.Read"}}})}) {
    const auto refused =
        call(preview::fetch_mail_folders, "fetch_mail_folders", {{"token", token}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text,
              "Previewing with an application sign-in needs a delegated sign-in (device code).");
  }
}

// Each answer has two parts from different sources, the number of items from a listing and the
// size from a usage report or a drive.
TEST_F(DiscoveryTest, WorkloadStatisticsCountTheMappingListingsAndTheLatestDay) {
  {
    auto guard = cloud.lock();
    // 5368709120 is 5 × 1024³, hence "5.00 GB". Each earlier day holds nearly as much, so a sum
    // over the days would show a multiple of it.
    fake::set_daily_storage(cloud.source(), fake::k_mailbox_storage_report, "2024-06-07",
                            5368709120, 1000);
  }
  // Takes the answer's value without a check, so a statistic that fails as a whole stops the test;
  // refusals are expected inside the text.
  const auto stats = [this](const char* workload, bool personal = false,
                            const std::string& token = "") {
    return call(preview::fetch_workload_stats, "fetch_workload_stats",
                {{"workload", workload},
                 {"token", token.empty() ? app_token : token},
                 {"isPersonal", personal}})
        .value()
        .dump();
  };
  // The guest is counted as well, since the number is that of the user listing.
  EXPECT_EQ(stats("mailboxes"), R"({"items":"3 Mailboxes","size":"5.00 GB"})");
  EXPECT_EQ(stats("sharepoint"), R"({"items":"1 Sites","size":"Unknown"})");
  EXPECT_EQ(stats("teams"), R"({"items":"1 Teams","size":"Unknown"})");
  EXPECT_EQ(stats("users_groups"), R"({"items":"7 Objects","size":"Unknown"})");
  for (const auto& download : cloud.log().matching("download", "GET", ".*")) {
    EXPECT_FALSE(download.header("Authorization")) << "the report's CSV is fetched without it";
  }

  // The report and the listing are refused with different codes, to show that each part tells of
  // its own failure and neither hides the other.
  cloud.faults().add(fake::Fault::status(403).on("graph", "GET", "/v1.0/reports/.*"));
  cloud.faults().add(fake::Fault::status(401).on("graph", "GET", "/v1.0/users"));
  EXPECT_EQ(stats("mailboxes"),
            R"({"items":"Graph API Error: 401 Unauthorized","size":"Requires Reports API"})");

  {
    // 1536 bytes are 1.5 × 1024, shown below as "1.50 KB".
    auto guard = cloud.lock();
    cloud.source().state<fake::DriveStore>().add_file("me", "root", "a.bin",
                                                      fake::Blob::bytes(std::string(1536, 'x')));
  }
  EXPECT_EQ(stats("onedrive", true, user_token), R"({"items":"1 Accounts","size":"1.50 KB"})");
  // Usage reports are for organisations, so the size of a personal mailbox is given as unknown.
  EXPECT_EQ(stats("mailboxes", true, user_token),
            R"x({"items":"1 Mailboxes","size":"Unknown (Personal)"})x");
}

// Nine mappings, several with a failure of their own: one bad row must neither end the assessment
// nor shift the others.
TEST_F(DiscoveryTest, TheAssessmentMeasuresEachMappingInOrder) {
  std::vector<nlohmann::json> mappings;
  {
    auto guard = cloud.lock();
    auto& mail = cloud.source().state<fake::MailStore>();
    for (int i = 0; i < 9; ++i) {
      const auto user = "user-" + std::to_string(i);
      const auto inbox = *mail.resolve_folder(user, "inbox");
      // User number i gets i messages, so a count shows which user a row was measured for. The
      // first has an empty mailbox.
      for (int m = 0; m < i; ++m) mail.add_message(user, inbox, {{"subject", "m"}});
      mappings.push_back({{"source_id", user},
                          {"source_email", user + "@s"},
                          {"dest_id", "d" + std::to_string(i)},
                          {"dest_email", user + "@d"}});
    }
  }
  // Slows the first two, so that rows put down as their answers arrive would be likely to come out
  // in another order than the mappings.
  cloud.faults().add(fake::Fault::latency(std::chrono::milliseconds(30))
                         .on("graph", "GET", "/v1.0/users/user-[01]/messages"));
  // Throttled once with a short wait, after which the true count of 2 is still expected.
  cloud.faults().add(
      fake::Fault::status(429).retry_after("1").on("graph", "GET", "/v1.0/users/user-2/messages"));
  cloud.faults().add(
      fake::Fault::status(404).on("graph", "GET", "/v1.0/users/user-3/messages").times(-1));
  // A valid page that lacks the total. It must not pass for an empty mailbox, although the count
  // shown is 0.
  cloud.faults().add(fake::Fault::status(200)
                         .body(R"({"value":[]})")
                         .on("graph", "GET", "/v1.0/users/user-4/messages"));
  // Status 200 with a body that is not JSON: success by the status alone is not enough.
  cloud.faults().add(fake::Fault::status(200)
                         .body("not json", "text/plain")
                         .on("graph", "GET", "/v1.0/users/user-5/messages"));
  // The destination token is empty, and the rows can still be measured because the figures come
  // from the source.
  const auto rows = call(preview::run_pre_migration_assessment, "run_pre_migration_assessment",
                         {{"workload", "mailboxes"},
                          {"mappings", mappings},
                          {"sourceToken", app_token},
                          {"destToken", ""},
                          {"sourceIsPersonal", false},
                          {"destIsPersonal", false}});
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 9u);
  // Checks every row, failed ones included, since the caller matches the rows to its mappings.
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ((*rows)[i]["dest_id"], "d" + std::to_string(i));
  // One message is counted as 0.15 MB: the size is worked out from the count, as the message was
  // stored without any size.
  EXPECT_EQ(
      (*rows)[1].dump(),
      R"({"source_id":"user-1","source_email":"user-1@s","dest_id":"d1","dest_email":"user-1@d","item_count":1,"total_size_mb":0.15,"status":"Ready","message":"Ready for migration"})");
  EXPECT_EQ((*rows)[2]["item_count"], 2) << "throttling is waited out";
  EXPECT_EQ((*rows)[3]["status"], "Error");
  EXPECT_EQ((*rows)[3]["message"], "Graph API returned 404 Not Found");
  EXPECT_EQ((*rows)[4]["message"], "Item count not reported");
  EXPECT_EQ((*rows)[4]["item_count"], 0);
  EXPECT_EQ((*rows)[5]["status"], "Error") << "a body that cannot be read is not ready";
  // The last user has the most messages, so a row that was cut off or mixed up would show here.
  EXPECT_EQ((*rows)[8]["item_count"], 8);
}

// A drive is measured by the bytes its quota reports as used, and the number of items is derived
// from that size.
TEST_F(DiscoveryTest, TheDriveAssessmentUsesTheQuotaAndAPersonalSourceAsksOnce) {
  {
    auto guard = cloud.lock();
    // 10 × 1048576 bytes give exactly 10.0 MB. It is a single file, so the 25 items expected below
    // are an estimate and not a count.
    cloud.source().state<fake::DriveStore>().add_file("me", "root", "big.bin",
                                                      fake::Blob::generated(10 * 1048576, 1));
  }
  // Both runs get the same two mappings with the delegated token; only the kind of the source
  // account differs.
  const auto assess = [this](bool personal) {
    return call(preview::run_pre_migration_assessment, "run_pre_migration_assessment",
                {{"workload", "onedrive"},
                 {"mappings",
                  {{{"source_id", "x"},
                    {"source_email", "a"},
                    {"dest_id", "y"},
                    {"dest_email", "b"}},
                   {{"source_id", "z"},
                    {"source_email", "c"},
                    {"dest_id", "w"},
                    {"dest_email", "d"}}}},
                 {"sourceToken", user_token},
                 {"destToken", ""},
                 {"sourceIsPersonal", personal},
                 {"destIsPersonal", false}})
        .value();
  };
  const auto personal = assess(true);
  // Both mappings stand for the same signed-in account, so its drive is asked for once and the
  // answer serves both rows.
  EXPECT_EQ(cloud.log().count("graph", "GET", "/v1.0/me/drive"), 1u);
  for (const auto& row : personal) {
    EXPECT_EQ(row["total_size_mb"], 10.0);
    EXPECT_EQ(row["item_count"], 25);
  }
  // The used size is text where a number belongs. It has to be treated as missing and not be read
  // as 12.
  cloud.faults().add(fake::Fault::status(200)
                         .body(R"({"id":"d","quota":{"used":"12"}})")
                         .on("graph", "GET", "/v1.0/users/x/drive"));
  const auto rows = assess(false);
  EXPECT_EQ(rows[0]["message"], "Drive size not reported");
  EXPECT_EQ(rows[0]["item_count"], 0);
  // The second drive holds nothing, which is a valid answer: the row is ready, unlike the one
  // above with the same count of 0.
  EXPECT_EQ(rows[1]["message"], "Ready for migration");
  EXPECT_EQ(rows[1]["item_count"], 0) << "an empty drive has no items";
}

}  // namespace
}  // namespace halvora::testing
