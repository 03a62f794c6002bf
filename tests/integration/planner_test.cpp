// The Planner workload against the fake cloud: two mappings share a group whose destination
// copy must be created (and is not usable at first); every plan, bucket and task arrives once,
// in order, with its details, checklist, mapped assignments and all its comments; a second run
// adds nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "group_store.hpp"
#include "planner_store.hpp"
#include "user_store.hpp"
#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using Json = nlohmann::json;

class PlannerTest : public WorkloadTest {
 protected:
  std::string user(fake::Tenant& tenant, const std::string& name, const std::string& domain) {
    return fake::add_user(tenant, name, name + "@" + domain)["id"].get<std::string>();
  }
  std::string source_user(const std::string& name) {
    return user(cloud.source(), name, "source.example");
  }
  std::string destination_user(const std::string& name) {
    return user(cloud.destination(), name, "destination.example");
  }
  std::string group(fake::Tenant& tenant, const std::string& name, const std::string& nickname,
                    const std::vector<std::string>& members, const Json& extra = Json::object()) {
    const auto id =
        fake::add_group(tenant, fake::GroupKind::microsoft365, name, nickname, extra)["id"]
            .get<std::string>();
    for (const auto& member : members) fake::add_group_member(tenant, id, member);
    return id;
  }
  std::string bucket(const std::string& plan, const std::string& name, const std::string& hint) {
    auto& added = fake::add_bucket(cloud.source(), plan, name);
    added["orderHint"] = hint;
    return added["id"].get<std::string>();
  }

  // The destination's plans of a group, as "plan/bucket/task" paths with buckets and tasks in
  // their order hints' order.
  std::vector<std::string> destination_paths(const std::string& group_id) {
    auto guard = cloud.lock();
    auto& store = cloud.destination().state<fake::PlannerStore>();
    const auto by_hint = [](std::vector<Json> items) {
      std::ranges::stable_sort(items, [](const Json& a, const Json& b) {
        return a["orderHint"].get<std::string>() < b["orderHint"].get<std::string>();
      });
      return items;
    };
    std::vector<std::string> paths;
    for (const auto& plan : store.plans.items()) {
      if (plan["container"]["containerId"] != group_id) continue;
      std::vector<Json> buckets;
      for (const auto& b : store.buckets.items()) {
        if (b["planId"] == plan["id"]) buckets.push_back(b);
      }
      for (const auto& b : by_hint(buckets)) {
        std::vector<Json> tasks;
        for (const auto& t : store.tasks.items()) {
          if (t["bucketId"] == b["id"]) tasks.push_back(t);
        }
        paths.push_back(plan["title"].get<std::string>() + "/" + b["name"].get<std::string>());
        for (const auto& t : by_hint(tasks)) {
          paths.push_back(paths.back().substr(0, paths.back().find('/', 0)) + "/" +
                          b["name"].get<std::string>() + "/" + t["title"].get<std::string>());
        }
      }
    }
    return paths;
  }
  const Json& destination_task(const std::string& title) {
    for (const auto& task : cloud.destination().state<fake::PlannerStore>().tasks.items()) {
      if (task["title"] == title) return task;
    }
    static const Json none;
    ADD_FAILURE() << "no task " << title;
    return none;
  }
  std::optional<std::string> destination_group(const std::string& name) {
    for (const auto& g : cloud.destination().collection("groups").items()) {
      if (g["displayName"] == name) return g["id"].get<std::string>();
    }
    return std::nullopt;
  }
};

TEST_F(PlannerTest, PlansArriveOnceInOrderWithDetailsAssignmentsAndComments) {
  std::string alice, carol, bob, carol_here, frank_here, source_group, roadmap;
  {
    auto guard = cloud.lock();
    auto& source = cloud.source();
    alice = source_user("alice");
    carol = source_user("carol");
    const auto frank = source_user("frank");
    const auto erin = source_user("erin");
    bob = destination_user("bob");
    carol_here = destination_user("carol");
    frank_here = destination_user("frank");
    source_group = group(source, "Équipe O'Brien (EU)", "equipe", {alice, carol, frank},
                         {{"description", "The team"}, {"visibility", "Private"}});
    fake::add_group_owner(source, source_group, alice);
    group(source, "No plans here", "noplans", {alice});
    fake::add_group(source, fake::GroupKind::security, "Security only", "sec");

    roadmap = fake::add_plan(source, source_group, "Roadmap")["id"].get<std::string>();
    const auto later = bucket(roadmap, "Later", "8586");
    const auto now = bucket(roadmap, "Now", "8585");
    auto& thread = source.state<fake::GroupStore>().add_thread(
        source, source_group, "Comments on Design", fake::Seconds(std::chrono::seconds(0)));
    for (int i = 0; i < 12; ++i) {
      thread.posts.push_back(
          {{"id", "post" + std::to_string(i)},
           {"createdDateTime",
            "2024-03-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "T10:20:30Z"},
           {"sender", {{"emailAddress", {{"name", "Alice"}, {"address", "alice@source.example"}}}}},
           {"body",
            {{"contentType", "html"}, {"content", "<p>Note&nbsp;" + std::to_string(i) + "</p>"}}}});
    }
    auto& design = fake::add_task(
        source, roadmap, now, "Design",
        {{"priority", 3},
         {"percentComplete", 50},
         {"startDateTime", "2024-03-01T00:00:00Z"},
         {"dueDateTime", "2024-04-01T00:00:00Z"},
         {"orderHint", "2"},
         {"conversationThreadId", thread.id},
         {"appliedCategories", {{"category1", true}}},
         {"assignments",
          {{alice, {{"@odata.type", "#microsoft.graph.plannerAssignment"}, {"orderHint", "x"}}},
           {frank, {{"@odata.type", "#microsoft.graph.plannerAssignment"}, {"orderHint", "y"}}},
           {erin, {{"@odata.type", "#microsoft.graph.plannerAssignment"}, {"orderHint", "z"}}}}}});
    auto& details = source.state<fake::PlannerStore>().details[design["id"].get<std::string>()];
    details["description"] = "Draw it first";
    details["checklist"] = {{"c1",
                             {{"@odata.type", "#microsoft.graph.plannerChecklistItem"},
                              {"title", "Sketch"},
                              {"isChecked", true},
                              {"orderHint", "8585"},
                              {"lastModifiedDateTime", "2024-03-02T00:00:00Z"},
                              {"lastModifiedBy", {{"user", {{"id", alice}}}}}}}};
    fake::add_task(source, roadmap, now, "Kickoff", {{"orderHint", "1"}});
    fake::add_task(source, roadmap, later, "Ship",
                   {{"percentComplete", 100}, {"completedDateTime", "2024-05-01T00:00:00Z"}});
    fake::add_task(source, roadmap, later, "Ship", {{"orderHint", "9"}});
    fake::add_plan(source, source_group, "Roadmap");
  }
  const std::vector<engine::MappedUser> mappings = {
      {alice, "alice@source.example", bob, "bob@destination.example"},
      {carol, "carol@source.example", carol_here, "carol@destination.example"}};
  const auto done = run("planner", config(), mappings);

  const std::vector<std::string> first = {
      "Planner Group|Équipe O'Brien (EU)|Creating|",
      "Planner Plan|Roadmap|Migrated|",
      "Planner Bucket|Now|Migrated|",
      "Planner Bucket|Later|Migrated|",
      "Planner Task|Kickoff|Migrated|",
      "Planner Task|Design|Migrated|",
      "Planner Task|Design|Warning|not assigned: erin@source.example",
      "Planner Task|Ship|Migrated|",
      "Planner Task|Ship|Migrated|",
      "Planner Plan|Roadmap|Migrated|"};
  EXPECT_EQ(lines(done.report_ids[0]), first);
  const std::vector<std::string> second = {
      "Planner Plan|Roadmap|Skipped|Already in the destination",
      "Planner Bucket|Now|Skipped|Already in the destination",
      "Planner Bucket|Later|Skipped|Already in the destination",
      "Planner Task|Kickoff|Skipped|Already in the destination",
      "Planner Task|Design|Skipped|Already in the destination",
      "Planner Task|Ship|Skipped|Already in the destination",
      "Planner Task|Ship|Skipped|Already in the destination",
      "Planner Plan|Roadmap|Skipped|Already in the destination"};
  EXPECT_EQ(lines(done.report_ids[1]), second);

  auto group_id = destination_group("Équipe O'Brien (EU)");
  ASSERT_TRUE(group_id);
  const std::vector<std::string> paths = {"Roadmap/Now",        "Roadmap/Now/Kickoff",
                                          "Roadmap/Now/Design", "Roadmap/Later",
                                          "Roadmap/Later/Ship", "Roadmap/Later/Ship"};
  EXPECT_EQ(destination_paths(*group_id), paths);
  {
    auto guard = cloud.lock();
    const auto& created = *cloud.destination().collection("groups").find(*group_id);
    EXPECT_EQ(created["visibility"], "Private");
    EXPECT_EQ(created["mailNickname"], "equipeobrieneumig");
    auto& groups = cloud.destination().state<fake::GroupStore>();
    EXPECT_EQ(groups.owners[*group_id], std::vector<std::string>{bob});
    auto members = groups.members[*group_id];
    auto bound = std::vector<std::string>{bob, carol_here, frank_here};
    std::ranges::sort(members);
    std::ranges::sort(bound);
    EXPECT_EQ(members, bound);

    const auto& design = destination_task("Design");
    EXPECT_EQ(design["priority"], 3);
    EXPECT_EQ(design["percentComplete"], 50);
    EXPECT_EQ(design["startDateTime"], "2024-03-01T00:00:00Z");
    EXPECT_EQ(design["dueDateTime"], "2024-04-01T00:00:00Z");
    EXPECT_EQ(design["appliedCategories"], (Json{{"category1", true}}));
    EXPECT_EQ(design["assignments"].size(), 2u);
    EXPECT_TRUE(design["assignments"].contains(bob));
    const auto& details =
        cloud.destination().state<fake::PlannerStore>().details.at(design["id"].get<std::string>());
    const auto description = details["description"].get<std::string>();
    EXPECT_TRUE(
        description.starts_with("Draw it first\n\n--- Original Comments ---\n"
                                "Alice (2024-03-12): Note 11\n\n"))
        << description;
    EXPECT_TRUE(description.ends_with("Alice (2024-03-01): Note 0")) << description;
    EXPECT_NE(description.find("Note 5"), std::string::npos);
    EXPECT_EQ(details["checklist"]["c1"]["title"], "Sketch");
    EXPECT_EQ(details["checklist"]["c1"]["isChecked"], true);
    EXPECT_EQ(destination_task("Ship")["percentComplete"], 100);
  }
  // The new group was not usable at once: the first plan waited for it, the second did not.
  EXPECT_EQ(cloud.log().matching("graph", "POST", ".*/planner/plans").size(), 4u);
  const auto waits = sleeper.waits();
  const std::vector<std::chrono::milliseconds> settling = {
      std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(10)};
  EXPECT_TRUE(std::ranges::search(waits, settling)) << waits.size();

  const auto rerun = run("planner", config(), {mappings[0]});
  for (const auto& line : lines(rerun.report_ids[0])) {
    EXPECT_TRUE(line.ends_with("|Skipped|Already in the destination")) << line;
  }
  EXPECT_EQ(destination_paths(*group_id), paths);
}

}  // namespace
}  // namespace halvora::testing
