// The fake directory, sites, teams, Planner, Intune and usage reports answer as the service's
// documentation says: the directory's advanced-query rules, "/me" refused to applications,
// paging, fields only when expanded, and reports behind a redirect to the download host.
#include "cloud_fixture.hpp"
#include "drive_store.hpp"
#include "group_store.hpp"
#include "halvora/net/url.hpp"
#include "intune_store.hpp"
#include "planner_store.hpp"
#include "profile_store.hpp"
#include "site_store.hpp"
#include "team_store.hpp"
#include "usage_reports.hpp"
#include "user_store.hpp"

namespace halvora::testing {
namespace {

// Holds a tenant with known contents and one token of each kind. The tests count on the order in
// which SetUp adds users and groups, since several pick them by index.
class DirectoryFakeTest : public CloudTest {
 protected:
  // Issued without a kind, this is the application token that "/me" refuses; the one below is
  // delegated and acts for the signed-in user.
  std::string app_token = cloud.issue_token(fake::k_source_tenant, fake::k_graph_resource);
  std::string user_token =
      cloud.issue_token(fake::k_source_tenant, fake::k_graph_resource, fake::TokenKind::delegated);

  struct Answer {
    int status = 0;
    nlohmann::json body;
  };
  // Sends one GET and returns the status with the parsed body. A refusal such as 400 is an
  // ordinary Answer, so tests can compare it; `eventual` adds the consistency header and `as_user`
  // picks the delegated token.
  Answer get(const std::string& path_and_query, bool eventual = false, bool as_user = false) {
    auto request = net::Request::get(graph_url(path_and_query))
                       .bearer(base::Secret(as_user ? user_token : app_token));
    if (eventual) request.header("ConsistencyLevel", "eventual");
    auto response = http.send(std::move(request)).value();
    Answer answer{response.status(), nullptr};
    // A body that is not JSON becomes null, so a test that looks at the status alone does not stop
    // on it.
    answer.body = response.json().value_or(nlohmann::json());
    return answer;
  }
  // Encodes just the value of a query option: the "$filter=" before it must stay readable as a
  // parameter name.
  static std::string q(const std::string& value) { return net::encode_query_value(value); }

  void SetUp() override {
    // Held until SetUp returns and so released before a test sends its first request.
    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    fake::add_user(tenant, "Ann Lee", "ann@source-tenant");
    fake::add_user(tenant, "Bob Ray", "bob@source-tenant");
    // The one guest among three users: "eq 'Guest'" finds one and "ne 'Guest'" two.
    fake::add_guest(tenant, "Gus Guest", "gus@fabrikam.com");
    fake::add_group(tenant, fake::GroupKind::security, "Auditors", "auditors");
    fake::add_group(tenant, fake::GroupKind::microsoft365, "Sales", "sales");
    // A team is a group too, so this is the third group and the second Microsoft 365 one.
    fake::add_team(tenant, "Project X", "projectx");
  }
};

// Checks each rule from both sides, with a parameter left out and with it present, so that a fake
// that accepts everything fails as surely as one that refuses everything.
TEST_F(DirectoryFakeTest, AdvancedQueriesNeedTheirParameters) {
  struct Case {
    const char* name;
    std::string path;
    bool eventual;
    int status;
    std::size_t count;  // elements of "value" when 200
  };
  // The case for Microsoft 365 groups writes its spaces as "+" and leaves the rest unencoded,
  // where the others go through q, so both spellings of a filter have to be understood.
  const Case cases[] = {
      {"eq works without the header", "/v1.0/users?$filter=" + q("userType eq 'Guest'"), false, 200,
       1},
      {"eq works with the header", "/v1.0/users?$filter=" + q("userType eq 'Guest'"), true, 200, 1},
      {"ne needs the header", "/v1.0/users?$filter=" + q("userType ne 'Guest'"), false, 400, 0},
      {"ne needs $count too", "/v1.0/users?$filter=" + q("userType ne 'Guest'"), true, 400, 0},
      {"ne with both", "/v1.0/users?$count=true&$filter=" + q("userType ne 'Guest'"), true, 200, 2},
      {"$count needs the header", "/v1.0/users?$count=true", false, 400, 0},
      {"endsWith needs both", "/v1.0/users?$filter=" + q("endsWith(mail,'fabrikam.com')"), true,
       400, 0},
      {"$search needs the header", "/v1.0/users?$search=" + q("\"displayName:ann\""), false, 400,
       0},
      {"$search with the header", "/v1.0/users?$search=" + q("\"displayName:ann\""), true, 200, 1},
      {"a page of 1000 users is refused", "/v1.0/users?$top=1000", false, 400, 0},
      {"Microsoft 365 groups", "/v1.0/groups?$filter=groupTypes/any(c:c+eq+'Unified')", false, 200,
       2},
      {"security groups",
       "/v1.0/groups?$filter=" + q("securityEnabled eq true and mailEnabled eq false"), true, 200,
       1},
      {"teams", "/v1.0/groups?$filter=" + q("resourceProvisioningOptions/Any(x:x eq 'Team')"),
       false, 200, 1},
  };
  for (const auto& c : cases) {
    // Adds the case's name to every failure below, as the expectations themselves do not print it.
    SCOPED_TRACE(c.name);
    const auto answer = get(c.path, c.eventual);
    EXPECT_EQ(answer.status, c.status);
    // A refusal has no "value" to count, which is why the count of those cases is 0 and not
    // compared.
    if (c.status == 200) {
      EXPECT_EQ(answer.body["value"].size(), c.count);
    }
  }
  // The table compares only the elements, so the total that $count adds to the body is checked
  // here.
  EXPECT_EQ(get("/v1.0/users?$count=true", true).body["@odata.count"], 3);
}

// The same path is asked for with both tokens at the end, which shows that the refusal depends on
// the kind of token and not on the path.
TEST_F(DirectoryFakeTest, MeIsRefusedToApplicationTokens) {
  EXPECT_EQ(get("/v1.0/me").status, 400);
  EXPECT_EQ(get("/v1.0/me/joinedTeams").status, 400);
  EXPECT_EQ(get("/v1.0/me/planner/tasks").status, 400);
  EXPECT_EQ(get("/v1.0/me/drive").status, 400);
  EXPECT_EQ(get("/v1.0/me/drive/root/children").status, 400);
  EXPECT_EQ(get("/v1.0/me/drive/root/children", false, true).status, 200);
  const auto me = get("/v1.0/me", false, true);
  EXPECT_EQ(me.status, 200);
  // The signed-in user is none of the three that SetUp adds.
  EXPECT_EQ(me.body["userPrincipalName"], "member@source-tenant");
}

TEST_F(DirectoryFakeTest, ListingsPageWithNextLinks) {
  std::vector<std::string> names;
  // Two to a page with three users makes two requests, the second with one user.
  std::string url = graph_url("/v1.0/users?$top=2");
  // A next link is a whole URL, so it is requested as it stands and not passed through graph_url
  // again.
  while (!url.empty()) {
    auto page =
        http.send(net::Request::get(url).bearer(base::Secret(app_token))).value().json().value();
    for (const auto& user : page["value"]) names.push_back(user["displayName"]);
    // The last page has no next link; the empty default then ends the loop.
    url = page.value("@odata.nextLink", "");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Ann Lee", "Bob Ray", "Gus Guest"}));
}

TEST_F(DirectoryFakeTest, UsageReportsRedirectToACsvWithoutAuthorization) {
  {
    // The block ends the lock before the request is sent, because the fake's routes read their
    // data under the same lock.
    auto guard = cloud.lock();
    // The newest day holds 7000 bytes and each day before it 1000 fewer, so the second row of the
    // report reads 6000.
    fake::set_daily_storage(cloud.source(), fake::k_mailbox_storage_report, "2024-06-07", 7000,
                            1000);
  }
  // The client follows the redirect by itself: the 200 below is the download host's answer, not
  // the service's.
  auto response =
      http.send(net::Request::get(graph_url("/v1.0/reports/getMailboxUsageStorage(period='D7')"))
                    .bearer(base::Secret(app_token)))
          .value();
  EXPECT_EQ(response.status(), 200);
  const auto csv = response.text().value();
  EXPECT_TRUE(
      csv.starts_with("Report Refresh Date,Storage Used (Byte),Report Date,Report Period\r\n"
                      "2024-06-07,7000,2024-06-07,7\r\n"
                      "2024-06-07,6000,2024-06-06,7\r\n"))
      << csv;
  // Eight line ends are the heading and one row for each of the seven days of D7.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 8);
  // The log shows what the download host really received. The token is meant for the Graph host
  // and must not travel along with the redirect.
  const auto downloads = cloud.log().matching("download", "GET", ".*");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_FALSE(downloads[0].header("Authorization"));
  // The period is one of a fixed set, so a well-formed but unknown number of days is refused and
  // not rounded to a known one.
  EXPECT_EQ(get("/v1.0/reports/getMailboxUsageStorage(period='D8')").status, 400);
}

// Builds one site with a list and a file, then reads it back through the site's own paths.
TEST_F(DirectoryFakeTest, SitesListsAndDrives) {
  std::string site_id;
  {
    auto guard = cloud.lock();
    auto& site = fake::add_site(cloud.source(), "Marketing", "marketing");
    site_id = site.object["id"];
    auto& list = fake::add_list(cloud.source(), site_id, "Campaigns");
    fake::add_list_item(list, {{"Title", "Spring"}});
    auto& drives = cloud.source().state<fake::DriveStore>();
    // The drive store is keyed by "drive:" and the drive's id, which ties the file to this site's
    // library.
    drives.add_file("drive:" + fake::default_drive_id(site), "root", "plan.txt",
                    fake::Blob::bytes("12345"));
  }
  EXPECT_EQ(get("/v1.0/sites?search=*").body["value"].size(), 1u);
  // "Sales" is the name of a group here but of no site, so the search must look at sites alone.
  EXPECT_EQ(get("/v1.0/sites?search=sales").body["value"].size(), 0u);
  // Encoded as one segment, so that no character of the id can split or end the path.
  const auto site = "/v1.0/sites/" + net::encode_path_segment(site_id);
  EXPECT_EQ(get(site).body["displayName"], "Marketing");
  EXPECT_EQ(get(site + "/lists").body["value"].size(), 2u) << "Documents and Campaigns";
  // The list is addressed by its name here, not by its id.
  const auto items = get(site + "/lists/Campaigns/items").body["value"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0].contains("fields")) << "fields only when expanded";
  EXPECT_EQ(get(site + "/lists/Campaigns/items?$expand=fields").body["value"][0]["fields"]["Title"],
            "Spring");
  // The quota follows from the stored files: "12345" is five bytes.
  EXPECT_EQ(get(site + "/drive").body["quota"]["used"], 5);
  EXPECT_EQ(get(site + "/drive/root/children").body["value"][0]["name"], "plan.txt");
  EXPECT_EQ(get(site + "/drives").body["value"][0]["driveType"], "documentLibrary");
}

// Makes Ann owner, member and signed-in user at once, to see how the overlapping roles are shown.
TEST_F(DirectoryFakeTest, TeamsChannelsAndMembers) {
  std::string team_id;
  {
    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    // SetUp adds a single team, so the first key is its id. The same id names the group behind the
    // team and is used for both below.
    team_id = tenant.state<fake::TeamStore>().teams.begin()->first;
    // Ann is the first user that SetUp adds.
    const auto ann = tenant.collection("users").items()[0]["id"].get<std::string>();
    fake::add_group_owner(tenant, team_id, ann);
    fake::add_group_member(tenant, team_id, ann);
    // "/me/joinedTeams" answers for whoever is signed in, so Ann has to be both that user and a
    // member of the team.
    fake::set_signed_in_user(tenant, ann);
    fake::add_channel(tenant, team_id, "Secret", "private");
  }
  const auto team = "/v1.0/teams/" + team_id;
  EXPECT_EQ(get(team).body["displayName"], "Project X");
  const auto channels = get(team + "/channels").body["value"];
  // The team comes with one channel of its own; "Secret" is added after it and therefore has index
  // 1.
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[1]["membershipType"], "private");
  const auto members = get(team + "/members").body["value"];
  ASSERT_EQ(members.size(), 1u) << "an owner who is also a member shows once";
  EXPECT_EQ(members[0]["roles"], nlohmann::json::array({"owner"}));
  EXPECT_EQ(get("/v1.0/me/joinedTeams", false, true).body["value"][0]["id"], team_id);
  // An unknown team is an error, not an empty answer.
  EXPECT_EQ(get("/v1.0/teams/not-a-team").status, 404);
}

TEST_F(DirectoryFakeTest, PlannerAndIntuneCollections) {
  std::string group_id;
  {
    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    // Index 1 is "Sales", a Microsoft 365 group; index 0 is the security group, and Planner plans
    // belong to the former.
    group_id = tenant.collection("groups").items()[1]["id"];
    const auto& plan = fake::add_plan(tenant, group_id, "Launch");
    const auto& bucket = fake::add_bucket(tenant, plan["id"], "To do");
    fake::add_task(tenant, plan["id"], bucket["id"], "Write copy", {{"percentComplete", 50}});
    // The type is given by its short name, and the answer is expected to carry it with the
    // "#microsoft.graph." prefix.
    fake::add_intune_object(tenant, fake::k_device_configurations, "windows10GeneralConfiguration",
                            "Baseline");
  }
  const auto plans = get("/v1.0/groups/" + group_id + "/planner/plans").body["value"];
  ASSERT_EQ(plans.size(), 1u);
  const auto plan = "/v1.0/planner/plans/" + plans[0]["id"].get<std::string>();
  EXPECT_EQ(get(plan + "/buckets").body["value"][0]["name"], "To do");
  const auto tasks = get(plan + "/tasks").body["value"];
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["percentComplete"], 50);
  // Planner accepts an update only with the task's etag in If-Match, so a client needs it from the
  // listing.
  EXPECT_TRUE(tasks[0].contains("@odata.etag"));
  // The details are a resource of their own, which exists even though the test gave the task none.
  EXPECT_EQ(get("/v1.0/planner/tasks/" + tasks[0]["id"].get<std::string>() + "/details").status,
            200);
  EXPECT_EQ(get("/v1.0/deviceManagement/deviceConfigurations").body["value"][0]["@odata.type"],
            "#microsoft.graph.windows10GeneralConfiguration");
  // No policy was added: a collection without elements answers with an empty list and not with
  // 404.
  EXPECT_EQ(get("/v1.0/identity/conditionalAccess/policies").body["value"].size(), 0u);
}

// Sends a series of updates that share one user, then looks into the store to see which of them
// took effect.
TEST_F(DirectoryFakeTest, UpdatesRefuseWhatTheDirectorySetsAndPhotosKeepTheirType) {
  std::string ann, auditors;
  {
    auto guard = cloud.lock();
    ann = fake::find_user(cloud.source(), "ann@source-tenant")->at("id");
    auditors = cloud.source().collection("groups").items()[0]["id"];
  }
  // Returns just the status. An empty `type` leaves the Content-Type header out altogether instead
  // of sending an empty one.
  const auto send = [&](const char* method, const std::string& path, const std::string& type,
                        const std::string& body) {
    auto request = net::Request(method, graph_url(path)).bearer(base::Secret(app_token));
    if (!type.empty()) request.header("Content-Type", type);
    return http.send(std::move(request).body(body)).value().status();
  };
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    std::string type;
    std::string body;
    int status;
  };
  const std::string photo = "/v1.0/users/" + ann + "/photo/$value";
  // The order counts, because the cases change the same user: the GET that expects no photo stands
  // before the PUT that stores one, and the refused uploads come in between. The oversized photo
  // has 4194305 bytes, one more than 4 MiB.
  const Case cases[] = {
      {"writable property", "PATCH", "/v1.0/users/" + ann, "application/json",
       R"({"jobTitle":"Lead","city":null})", 204},
      {"read-only property", "PATCH", "/v1.0/users/" + ann, "application/json",
       R"({"jobTitle":"Boss","createdDateTime":"2020-01-01T00:00:00Z"})", 400},
      {"empty text", "PATCH", "/v1.0/users/" + ann, "application/json", R"({"jobTitle":""})", 400},
      {"unknown user", "PATCH", "/v1.0/users/nobody@source-tenant", "application/json", "{}", 404},
      {"group mail", "PATCH", "/v1.0/groups/" + auditors, "application/json",
       R"({"mail":"x@source-tenant"})", 400},
      {"no photo yet", "GET", photo, "", "", 404},
      {"not an image", "PUT", photo, "text/plain", "text", 400},
      {"empty image", "PUT", photo, "image/png", "", 400},
      {"too large", "PUT", photo, "image/jpeg", std::string(4 * 1024 * 1024 + 1, 'x'), 413},
      {"an image", "PUT", photo, "image/png", "png bytes", 200},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send(c.method, c.path, c.type, c.body), c.status) << c.name;
  }
  // Taken only now, since the requests above need the lock to be free.
  auto guard = cloud.lock();
  const auto& user = *fake::find_user(cloud.source(), ann);
  // "Lead" and not "Boss": the refused update held a writable property beside the read-only one,
  // and neither may be applied.
  EXPECT_EQ(user["jobTitle"], "Lead");
  // A null clears a property, whereas empty text was refused above.
  EXPECT_TRUE(user["city"].is_null());
  const auto& stored = cloud.source().state<fake::PhotoStore>().by_user_id.at(ann);
  // The type is that of the one accepted upload, kept with the bytes so that the photo can be
  // served as what it was sent as.
  EXPECT_EQ(stored.content_type, "image/png");
  EXPECT_EQ(stored.bytes, "png bytes");
}

}  // namespace
}  // namespace halvora::testing
