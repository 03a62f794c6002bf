// The fake Teams service refuses what the real one refuses: a channel name the team has, a
// private or shared channel without its owner, a second owner in a shared channel's create, a
// private channel member from outside the team, a member twice, a team of a group without an
// owner; and it keeps a private channel's files in a drive of its own.
#include "cloud_fixture.hpp"
#include "group_store.hpp"
#include "halvora/net/url.hpp"
#include "team_store.hpp"
#include "user_store.hpp"

namespace halvora::testing {
namespace {

// Sends plain Graph requests to the fake and checks its answers; no migration code takes part. The
// migration tests rely on these refusals.
class TeamFakeTest : public CloudTest {
 protected:
  // The body is null when the response holds no JSON, and location is empty when the header is
  // missing.
  struct Answer {
    int status = 0;
    nlohmann::json body;
    std::string location;
  };
  // A null body means that no body is sent, which is how the GET calls use it. An empty object is
  // still sent as JSON, as the requests that make a team need. Refusals come back as normal
  // answers; the value() call covers just the transport.
  Answer send(const std::string& method, const std::string& path, const nlohmann::json& body) {
    auto request = net::Request(method, graph_url(path)).bearer(base::Secret(token));
    if (!body.is_null()) request.json_body(body);
    auto response = http.send(std::move(request)).value();
    Answer answer{response.status(), nullptr, response.header("Location").value_or("")};
    answer.body = response.json().value_or(nlohmann::json());
    return answer;
  }

  // The form Graph expects for a member: the user is named by a URL, not by a bare id, and an
  // ordinary member has an empty roles array rather than none.
  nlohmann::json member(const std::string& user_id, bool owner) const {
    return {{"@odata.type", "#microsoft.graph.aadUserConversationMember"},
            {"roles", owner ? nlohmann::json::array({"owner"}) : nlohmann::json::array()},
            {"user@odata.bind", graph_url("/v1.0/users('" + user_id + "')")}};
  }

  // Sets up the roles that the refusals turn on: Ann owns the team and is a member, Bob is a
  // member, Oz belongs to the tenant but not to the team, and one group has no owner.
  void SetUp() override {
    auto guard = cloud.lock();
    auto& tenant = cloud.source();
    ann = fake::add_user(tenant, "Ann", "ann@source-tenant")["id"];
    bob = fake::add_user(tenant, "Bob", "bob@source-tenant")["id"];
    outsider = fake::add_user(tenant, "Oz", "oz@source-tenant")["id"];
    team = fake::add_team(tenant, "Project", "project")["id"];
    // Owners and members are entered separately, so Ann is added as both.
    fake::add_group_owner(tenant, team, ann);
    fake::add_group_member(tenant, team, ann);
    fake::add_group_member(tenant, team, bob);
    lonely_group =
        fake::add_group(tenant, fake::GroupKind::microsoft365, "No owner", "noowner")["id"];
  }

  // Issued once the fixture's cloud exists; the ids below stay empty until SetUp fills them.
  std::string token = cloud.issue_token(fake::k_source_tenant, fake::k_graph_resource);
  std::string ann, bob, outsider, team, lonely_group;
};

TEST_F(TeamFakeTest, ChannelsAndMembersAreRefusedAsTheServiceRefusesThem) {
  const auto channels = "/v1.0/teams/" + team + "/channels";
  const auto private_channel = [&](const std::string& name, nlohmann::json members) {
    return nlohmann::json{
        {"displayName", name}, {"membershipType", "private"}, {"members", members}};
  };
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    nlohmann::json body;
    int status;
    std::string message;  // part of the error's message
  };
  // The order matters. The first case makes Design, which the second then clashes with and the
  // checks after the loop use. The refused cases must leave nothing behind, or the later creation
  // of Secret would fail on its name.
  const Case cases[] = {
      {"a standard channel", "POST", channels, {{"displayName", "Design"}}, 201, ""},
      {"its name again, in other case",
       "POST",
       channels,
       {{"displayName", "DESIGN"}},
       400,
       "Channel name already existed"},
      {"General exists from the start",
       "POST",
       channels,
       {{"displayName", "General"}},
       400,
       "Channel name already existed"},
      {"a private channel without members",
       "POST",
       channels,
       {{"displayName", "Secret"}, {"membershipType", "private"}},
       400,
       "needs its members"},
      {"a private channel without an owner", "POST", channels,
       private_channel("Secret", {member(bob, false)}), 400, "needs an owner"},
      {"a private channel owned from outside the team", "POST", channels,
       private_channel("Secret", {member(outsider, true)}), 400, "member of the team"},
      {"a shared channel with two owners",
       "POST",
       channels,
       {{"displayName", "Partners"},
        {"membershipType", "shared"},
        {"members", {member(ann, true), member(bob, true)}}},
       400,
       "exactly one owner"},
      {"a team of a group without an owner", "PUT", "/v1.0/groups/" + lonely_group + "/team",
       nlohmann::json::object(), 400, "at least one owner"},
      {"a team of a team", "PUT", "/v1.0/groups/" + team + "/team", nlohmann::json::object(), 409,
       "already"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = send(c.method, c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body.dump();
    // An empty message marks a case that succeeds and has no error object to look into.
    if (!c.message.empty()) {
      EXPECT_NE(answer.body["error"]["message"].get<std::string>().find(c.message),
                std::string::npos)
          << answer.body.dump();
    }
  }

  // Succeeds with the name that was refused three times above, and answers 201 with the channel at
  // once, unlike a shared channel.
  const auto made = send("POST", channels, private_channel("Secret", {member(ann, true)}));
  ASSERT_EQ(made.status, 201);
  // The id goes into the path as one segment, so characters with a meaning in URLs have to be
  // encoded.
  const auto secret = channels + "/" + net::encode_path_segment(made.body["id"].get<std::string>());
  EXPECT_EQ(send("POST", secret + "/members", member(bob, false)).status, 201);
  // Bob was added a moment ago, so the same request is now refused as a duplicate. Oz is refused
  // next because he is not in the team.
  const auto again = send("POST", secret + "/members", member(bob, false));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(send("POST", secret + "/members", member(outsider, false)).status, 400);
  // The listing starts with General, which the team has from the start, so index 1 is Design, the
  // first channel the loop made.
  const auto design = send("GET", channels, nullptr).body["value"][1]["id"].get<std::string>();
  // Bob is in the team, so the refusal comes from the channel's kind: a standard channel takes no
  // members of its own.
  EXPECT_EQ(send("POST", channels + "/" + net::encode_path_segment(design) + "/members",
                 member(bob, false))
                .status,
            400);

  // The private channel's files folder is in a drive of its own, the standard one's in the
  // team's group drive.
  const auto secret_folder = send("GET", secret + "/filesFolder", nullptr).body;
  const auto design_folder =
      send("GET", channels + "/" + net::encode_path_segment(design) + "/filesFolder", nullptr).body;
  EXPECT_EQ(secret_folder["name"], "Secret");
  EXPECT_EQ(design_folder["name"], "Design");
  EXPECT_NE(secret_folder["parentReference"]["driveId"],
            design_folder["parentReference"]["driveId"]);
  const auto group_drive = send("GET", "/v1.0/groups/" + team + "/drive", nullptr).body;
  // Compared with the group's drive itself, since two different drive ids alone would not show
  // which of them belongs to the team.
  EXPECT_EQ(design_folder["parentReference"]["driveId"], group_drive["id"]);
  const auto own_drive = secret_folder["parentReference"]["driveId"].get<std::string>();
  // The private drive is also reachable by its id, with the channel's folder directly under its
  // root.
  EXPECT_EQ(send("GET", "/v1.0/drives/" + own_drive + "/root:/Secret", nullptr).status, 200);
}

// A shared channel is answered with 202 and no finished channel. The caller has to follow the
// Location header to an operation, and that operation names the channel.
TEST_F(TeamFakeTest, ASharedChannelIsMadeThroughAnOperation) {
  const auto answer = send("POST", "/v1.0/teams/" + team + "/channels",
                           {{"displayName", "Partners"},
                            {"membershipType", "shared"},
                            {"members", {member(ann, true)}}});
  ASSERT_EQ(answer.status, 202);
  // The location comes without the version prefix, so the next request puts /v1.0 in front of it.
  ASSERT_TRUE(answer.location.starts_with("/teams('" + team + "')/operations('"))
      << answer.location;
  const auto operation = send("GET", "/v1.0" + answer.location, nullptr).body;
  // The fake finishes the operation at once, so the test reads it a single time and does not poll.
  EXPECT_EQ(operation["status"], "succeeded");
  const auto channel =
      send("GET",
           "/v1.0/teams/" + team + "/channels/" +
               net::encode_path_segment(operation["targetResourceId"].get<std::string>()),
           nullptr)
          .body;
  EXPECT_EQ(channel["displayName"], "Partners");
  EXPECT_EQ(channel["membershipType"], "shared");
}

}  // namespace
}  // namespace halvora::testing
