// The fake Planner and group creation refuse what the service refuses: a taken mail nickname,
// a plan in a group that is still being provisioned or in a group the signed-in user is not a
// member of, read-only members, and a task-details update without the current etag.
#include "cloud_fixture.hpp"
#include "group_store.hpp"
#include "planner_store.hpp"
#include "user_store.hpp"

namespace halvora::testing {
namespace {

using Json = nlohmann::json;

// Talks to the fake over plain requests, without the workload, so that the rules the workload
// tests lean on are themselves checked.
class PlannerFakeTest : public CloudTest {
 protected:
  struct Answer {
    int status = 0;
    Json body;
  };
  // Sends one request to the destination tenant and reduces the response to its status and JSON.
  // The token is an application one unless the caller asks for a delegated one, which the
  // membership check on plans needs.
  Answer send(const std::string& method, const std::string& path, const Json& body,
              const std::vector<std::pair<std::string, std::string>>& headers = {},
              fake::TokenKind kind = fake::TokenKind::application) {
    net::Request request(method, graph_url(path));
    request.bearer(
        base::Secret(cloud.issue_token(fake::k_destination_tenant, fake::k_graph_resource, kind)));
    // A null body means that no body is sent, as for the GET below, which passes nullptr.
    if (!body.is_null()) request.json_body(body);
    for (const auto& [name, value] : headers) request.header(name, value);
    // A refusal by the fake is still a response and shows up as its status; value() is for the
    // case where no response came at all.
    auto response = http.send(std::move(request)).value();
    // A response without readable JSON, such as a 204, gives a null body instead of ending the
    // test.
    return {response.status(), response.json().value_or(Json())};
  }
  std::string container(const std::string& group_id) {
    return graph_url("/v1.0/groups/" + group_id);
  }

  // "Sales" is added directly to the store, without going through the API, and takes the nickname
  // "sales" that a later request collides with.
  void SetUp() override {
    auto guard = cloud.lock();
    auto& tenant = cloud.destination();
    ann = fake::add_user(tenant, "Ann", "ann@destination.example")["id"];
    outsider = fake::add_user(tenant, "Out", "out@destination.example")["id"];
    fake::add_group(tenant, fake::GroupKind::microsoft365, "Sales", "sales");
  }
  std::string ann, outsider;
};

TEST_F(PlannerFakeTest, GroupsAndPlansAreRefusedAsTheServiceRefusesThem) {
  // The nickname differs from the existing "sales" only in case and must still count as taken. Ann
  // is bound as a member and the outsider is not, which decides the delegated requests further
  // down.
  const Json group = {
      {"displayName", "New"},      {"mailEnabled", true},
      {"mailNickname", "SALES"},   {"securityEnabled", false},
      {"groupTypes", {"Unified"}}, {"members@odata.bind", {graph_url("/v1.0/users/" + ann)}}};
  EXPECT_EQ(send("POST", "/v1.0/groups", Json{{"displayName", "x"}}).status, 400);
  EXPECT_EQ(send("POST", "/v1.0/groups", group).status, 400);  // the nickname is taken
  // Changes only the nickname between attempts, so that each answer can be put down to that one
  // field.
  auto named = group;
  named["mailNickname"] = "new mig";
  EXPECT_EQ(send("POST", "/v1.0/groups", named).status, 400);  // a space
  named["mailNickname"] = "newmig";
  const auto created = send("POST", "/v1.0/groups", named);
  ASSERT_EQ(created.status, 201);
  // The request named no visibility; the fake fills in "Public", so a caller that wants a private
  // group has to say so.
  EXPECT_EQ(created.body["visibility"], "Public");
  const auto id = created.body["id"].get<std::string>();

  const Json plan = {{"container", {{"url", container(id)}}}, {"title", "P"}};
  EXPECT_EQ(send("POST", "/v1.0/planner/plans", plan).status, 404);  // still provisioning
  // Moves the fake clock past provisioning without any real waiting. From here on the group itself
  // no longer causes a refusal.
  clock.advance(fake::k_group_provisioning);
  // The same plan with a read-only field added: 400 now comes from that field alone.
  auto with_id = plan;
  with_id["createdDateTime"] = "2024-01-01T00:00:00Z";
  EXPECT_EQ(send("POST", "/v1.0/planner/plans", with_id).status, 400);
  {
    auto guard = cloud.lock();
    // The signed-in user is tenant state and not part of the token, so it has to be set before
    // each delegated request.
    fake::set_signed_in_user(cloud.destination(), outsider);
  }
  EXPECT_EQ(send("POST", "/v1.0/planner/plans", plan, {}, fake::TokenKind::delegated).status, 403);
  {
    auto guard = cloud.lock();
    fake::set_signed_in_user(cloud.destination(), ann);
  }
  // The very body that got 404 and 403 now passes: only the time elapsed and the signed-in user
  // have changed.
  EXPECT_EQ(send("POST", "/v1.0/planner/plans", plan, {}, fake::TokenKind::delegated).status, 201);
}

TEST_F(PlannerFakeTest, OrderHintsPlaceAndDetailsNeedTheCurrentEtag) {
  std::string plan_id;
  {
    auto guard = cloud.lock();
    // The first group is "Sales" from SetUp. It and the plan are put into the store directly, so
    // there is no provisioning to wait for.
    const auto group = cloud.destination().collection("groups").items().front()["id"];
    plan_id = fake::add_plan(cloud.destination(), group, "P")["id"];
  }
  // A hint is sent as the neighbour before, a space, the neighbour after and "!". " !" names no
  // neighbour; the answer carries the finished hint, and the next request must build on that one
  // and not on what was sent.
  const auto first = send("POST", "/v1.0/planner/buckets",
                          {{"name", "A"}, {"planId", plan_id}, {"orderHint", " !"}});
  ASSERT_EQ(first.status, 201);
  const auto first_hint = first.body["orderHint"].get<std::string>();
  const auto second = send("POST", "/v1.0/planner/buckets",
                           {{"name", "B"}, {"planId", plan_id}, {"orderHint", first_hint + " !"}});
  ASSERT_EQ(second.status, 201);
  // Hints sort as plain strings, so the bucket placed after the first must have the greater one.
  EXPECT_LT(first_hint, second.body["orderHint"].get<std::string>());

  const Json task = {{"planId", plan_id}, {"bucketId", first.body["id"]}, {"title", "T"}};
  auto done = task;
  // The completion time is read-only on creation; the same task without it is accepted next.
  done["completedDateTime"] = "2024-01-01T00:00:00Z";
  EXPECT_EQ(send("POST", "/v1.0/planner/tasks", done).status, 400);
  const auto created = send("POST", "/v1.0/planner/tasks", task);
  ASSERT_EQ(created.status, 201);
  const auto details = "/v1.0/planner/tasks/" + created.body["id"].get<std::string>() + "/details";
  // The details have an etag of their own, which must be read from the details and not taken from
  // the created task.
  const auto etag = send("GET", details, nullptr).body["@odata.etag"].get<std::string>();
  const Json update = {{"description", "D"}};
  // A missing etag and an outdated one are refused alike with 412, before anything is written.
  EXPECT_EQ(send("PATCH", details, update).status, 412);
  EXPECT_EQ(send("PATCH", details, update, {{"If-Match", "W/\"stale\""}}).status, 412);
  // The etag is right here, so the 400 is due to the read-only lastModifiedBy within the checklist
  // item. The refused update leaves the etag as it was, which the next request shows by succeeding
  // with it.
  EXPECT_EQ(send("PATCH", details,
                 {{"checklist", {{"c", {{"title", "x"}, {"lastModifiedBy", Json::object()}}}}}},
                 {{"If-Match", etag}})
                .status,
            400);
  EXPECT_EQ(send("PATCH", details, update, {{"If-Match", etag}}).status, 204);
  EXPECT_EQ(send("PATCH", details, update, {{"If-Match", etag}}).status, 412);  // it moved on
}

}  // namespace
}  // namespace halvora::testing
