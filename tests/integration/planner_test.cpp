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

// Helpers that fill both tenants and read the destination back. Those that touch a tenant without
// locking, such as `user`, `group` and `bucket`, are called with the cloud's lock already held;
// `destination_paths` takes it itself and so must be called without it.
class PlannerTest : public WorkloadTest {
 protected:
  // The address is built from the name, so the same name in both tenants differs only in its
  // domain. Tests use this to offer a lookalike for a person who is not mapped.
  std::string user(fake::Tenant& tenant, const std::string& name, const std::string& domain) {
    return fake::add_user(tenant, name, name + "@" + domain)["id"].get<std::string>();
  }
  std::string source_user(const std::string& name) {
    return user(cloud.source(), name, "source.example");
  }
  std::string destination_user(const std::string& name) {
    return user(cloud.destination(), name, "destination.example");
  }
  // Adds a Microsoft 365 group and then its members one by one. `extra` carries further directory
  // fields, such as the visibility. Members are ids and must belong to the same tenant.
  std::string group(fake::Tenant& tenant, const std::string& name, const std::string& nickname,
                    const std::vector<std::string>& members, const Json& extra = Json::object()) {
    const auto id =
        fake::add_group(tenant, fake::GroupKind::microsoft365, name, nickname, extra)["id"]
            .get<std::string>();
    for (const auto& member : members) fake::add_group_member(tenant, id, member);
    return id;
  }
  // Replaces the hint the store gave, so that a test can set an order that differs from the order
  // of creation.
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
    // Sorts a copy, leaving the store as it is. Hints are compared as strings, and equal hints
    // keep the store's order.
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
        // A bucket gets a path even when it has no tasks, whereas a plan without buckets leaves no
        // trace in the result.
        paths.push_back(plan["title"].get<std::string>() + "/" + b["name"].get<std::string>());
        for (const auto& t : by_hint(tasks)) {
          // The last path is either the bucket's or the previous task's, and both begin with the
          // plan's title, so the text up to the first slash is that title: "Roadmap/Now/Kickoff"
          // gives "Roadmap". This needs plan titles without a slash.
          paths.push_back(paths.back().substr(0, paths.back().find('/', 0)) + "/" +
                          b["name"].get<std::string>() + "/" + t["title"].get<std::string>());
        }
      }
    }
    return paths;
  }
  // Returns a reference into the store, so the caller holds the lock for as long as it uses the
  // result. With several tasks of one title, the first in the store is returned.
  const Json& destination_task(const std::string& title) {
    for (const auto& task : cloud.destination().state<fake::PlannerStore>().tasks.items()) {
      if (task["title"] == title) return task;
    }
    // Static, so that the returned reference stays valid when nothing matches; the failure is
    // recorded without throwing.
    static const Json none;
    ADD_FAILURE() << "no task " << title;
    return none;
  }
  // Compares the name exactly, including case, and returns the first match, so it suits only names
  // that occur once at the destination.
  std::optional<std::string> destination_group(const std::string& name) {
    for (const auto& g : cloud.destination().collection("groups").items()) {
      if (g["displayName"] == name) return g["id"].get<std::string>();
    }
    return std::nullopt;
  }
};

// Two mapped members of one group run in the same job. The first mapping has to create the group
// and all its content, and the second has to recognise all of it, including two tasks and two
// plans with equal names.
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
    // The name holds an accent, an apostrophe, spaces and brackets, so it exercises both the
    // lookup by name and the nickname derived from it.
    source_group = group(source, "Équipe O'Brien (EU)", "equipe", {alice, carol, frank},
                         {{"description", "The team"}, {"visibility", "Private"}});
    fake::add_group_owner(source, source_group, alice);
    // This group has no plan, and the next is a security group. Neither may leave a line in the
    // reports or a copy at the destination.
    group(source, "No plans here", "noplans", {alice});
    fake::add_group(source, fake::GroupKind::security, "Security only", "sec");

    roadmap = fake::add_plan(source, source_group, "Roadmap")["id"].get<std::string>();
    // "Later" is stored first but has the greater hint, 8586 against 8585, so copying in store
    // order would put the buckets the wrong way round.
    const auto later = bucket(roadmap, "Later", "8586");
    const auto now = bucket(roadmap, "Now", "8585");
    auto& thread = source.state<fake::GroupStore>().add_thread(
        source, source_group, "Comments on Design", fake::Seconds(std::chrono::seconds(0)));
    // Twelve posts, dated from the 1st to the 12th of March: i = 8 gives "09" and i = 9 gives
    // "10", so the zero is added only below nine.
    for (int i = 0; i < 12; ++i) {
      thread.posts.push_back(
          {{"id", "post" + std::to_string(i)},
           {"createdDateTime",
            "2024-03-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "T10:20:30Z"},
           {"sender", {{"emailAddress", {{"name", "Alice"}, {"address", "alice@source.example"}}}}},
           {"body",
            {{"contentType", "html"}, {"content", "<p>Note&nbsp;" + std::to_string(i) + "</p>"}}}});
    }
    // The three assignments cover three cases: alice is mapped, frank is not mapped but has a
    // namesake at the destination, and erin has nobody there. Only the first may be carried over.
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
    // The store keeps details apart from the task, under the task's id. The checklist item
    // includes read-only fields, lastModifiedBy among them, that the fake refuses in an update, so
    // a plain copy would not get through.
    auto& details = source.state<fake::PlannerStore>().details[design["id"].get<std::string>()];
    details["description"] = "Draw it first";
    details["checklist"] = {{"c1",
                             {{"@odata.type", "#microsoft.graph.plannerChecklistItem"},
                              {"title", "Sketch"},
                              {"isChecked", true},
                              {"orderHint", "8585"},
                              {"lastModifiedDateTime", "2024-03-02T00:00:00Z"},
                              {"lastModifiedBy", {{"user", {{"id", alice}}}}}}}};
    // Added after "Design" but with the smaller hint, so it has to arrive first.
    fake::add_task(source, roadmap, now, "Kickoff", {{"orderHint", "1"}});
    // Two tasks with the same title in the same bucket. Matching by title alone would take the
    // second for a copy of the first and lose it.
    fake::add_task(source, roadmap, later, "Ship",
                   {{"percentComplete", 100}, {"completedDateTime", "2024-05-01T00:00:00Z"}});
    fake::add_task(source, roadmap, later, "Ship", {{"orderHint", "9"}});
    // A second plan of the same title, with no buckets, in the same group. It too has to arrive as
    // a plan of its own.
    fake::add_plan(source, source_group, "Roadmap");
  }
  // Frank and erin are left out, which is what makes their assignments impossible to carry over.
  const std::vector<engine::MappedUser> mappings = {
      {alice, "alice@source.example", bob, "bob@destination.example"},
      {carol, "carol@source.example", carol_here, "carol@destination.example"}};
  const auto done = run("planner", config(), mappings);

  // The group is reported once, as it is created, and each plan's contents follow directly after
  // it. A task that loses assignments is still Migrated; the warnings come on top, one for each
  // person.
  const std::vector<std::string> first = {
      "Planner Group|Équipe O'Brien (EU)|Creating|",
      "Planner Plan|Roadmap|Migrated|",
      "Planner Bucket|Now|Migrated|",
      "Planner Bucket|Later|Migrated|",
      "Planner Task|Kickoff|Migrated|",
      "Planner Task|Design|Migrated|",
      "Planner Task|Design|Warning|not assigned: frank@source.example",
      "Planner Task|Design|Warning|not assigned: erin@source.example",
      "Planner Task|Ship|Migrated|",
      "Planner Task|Ship|Migrated|",
      "Planner Plan|Roadmap|Migrated|"};
  EXPECT_EQ(lines(done.report_ids[0]), first);
  // Carol's run finds the group and creates nothing. Equal names are matched by count: two "Ship"
  // tasks and two "Roadmap" plans at the source meet two of each at the destination, so each is
  // skipped and none is added a third time.
  const std::vector<std::string> second = {
      "Planner Plan|Roadmap|Skipped|Already at the destination under this name",
      "Planner Bucket|Now|Skipped|Already at the destination under this name",
      "Planner Bucket|Later|Skipped|Already at the destination under this name",
      "Planner Task|Kickoff|Skipped|Already at the destination under this name",
      "Planner Task|Design|Skipped|Already at the destination under this name",
      "Planner Task|Ship|Skipped|Already at the destination under this name",
      "Planner Task|Ship|Skipped|Already at the destination under this name",
      "Planner Plan|Roadmap|Skipped|Already at the destination under this name"};
  EXPECT_EQ(lines(done.report_ids[1]), second);

  auto group_id = destination_group("Équipe O'Brien (EU)");
  ASSERT_TRUE(group_id);
  // The second "Roadmap" has no buckets and so adds no path here; only the report lines show that
  // it arrived.
  const std::vector<std::string> paths = {"Roadmap/Now",        "Roadmap/Now/Kickoff",
                                          "Roadmap/Now/Design", "Roadmap/Later",
                                          "Roadmap/Later/Ship", "Roadmap/Later/Ship"};
  EXPECT_EQ(destination_paths(*group_id), paths);
  {
    auto guard = cloud.lock();
    const auto& created = *cloud.destination().collection("groups").find(*group_id);
    EXPECT_EQ(created["visibility"], "Private");
    // Accent folded, letters lowered, spaces and punctuation dropped, and "mig" appended: "Équipe
    // O'Brien (EU)" becomes "equipeobrieneu" and then "equipeobrieneumig".
    EXPECT_EQ(created["mailNickname"], "equipeobrieneumig");
    auto& groups = cloud.destination().state<fake::GroupStore>();
    // Alice owned the source group, so her mapped user bob owns the copy; carol is merely a
    // member.
    EXPECT_EQ(groups.owners[*group_id], std::vector<std::string>{bob});
    // frank is not mapped: frank@destination.example is not taken for him.
    auto members = groups.members[*group_id];
    auto bound = std::vector<std::string>{bob, carol_here};
    // Both lists are sorted because the order of members is not part of what is promised.
    std::ranges::sort(members);
    std::ranges::sort(bound);
    EXPECT_EQ(members, bound);

    const auto& design = destination_task("Design");
    EXPECT_EQ(design["priority"], 3);
    EXPECT_EQ(design["percentComplete"], 50);
    EXPECT_EQ(design["startDateTime"], "2024-03-01T00:00:00Z");
    EXPECT_EQ(design["dueDateTime"], "2024-04-01T00:00:00Z");
    EXPECT_EQ(design["appliedCategories"], (Json{{"category1", true}}));
    // The count matters as much as the next check: an assignment to frank's namesake would make it
    // two.
    EXPECT_EQ(design["assignments"].size(), 1u);
    EXPECT_TRUE(design["assignments"].contains(bob));
    const auto& details =
        cloud.destination().state<fake::PlannerStore>().details.at(design["id"].get<std::string>());
    const auto description = details["description"].get<std::string>();
    // Comments follow the task's own description, newest first, with the HTML turned into text:
    // "<p>Note&nbsp;11</p>" reads "Note 11". The first and last are pinned by position and one
    // from the middle is looked for, so a cut list would show.
    EXPECT_TRUE(
        description.starts_with("Draw it first\n\n--- Original Comments ---\n"
                                "Alice (2024-03-12): Note 11\n\n"))
        << description;
    EXPECT_TRUE(description.ends_with("Alice (2024-03-01): Note 0")) << description;
    EXPECT_NE(description.find("Note 5"), std::string::npos);
    // The checklist item keeps its key "c1", its title and its tick; the read-only fields are not
    // looked for.
    EXPECT_EQ(details["checklist"]["c1"]["title"], "Sketch");
    EXPECT_EQ(details["checklist"]["c1"]["isChecked"], true);
    // The first "Ship" was complete at the source. Its completion time cannot be sent on creation,
    // so the percentage is what carries the state over.
    EXPECT_EQ(destination_task("Ship")["percentComplete"], 100);
  }
  // The new group was not usable at once: the first plan waited for it, the second did not.
  EXPECT_EQ(cloud.log().matching("graph", "POST", ".*/planner/plans").size(), 4u);
  // Two plans took four POSTs, so two were refused while the group was being set up. The waits are
  // kept in a named variable because std::ranges::search gives no usable range for a temporary.
  const auto waits = sleeper.waits();
  // These three must stand directly one after another in the record of waits; other waits may come
  // before or after them. The sleeper only records them, so the test need not last twenty seconds.
  const std::vector<std::chrono::milliseconds> settling = {
      std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(10)};
  EXPECT_TRUE(std::ranges::search(waits, settling)) << waits.size();

  // Counted before the second run, so that the comparison at the end shows only what that run
  // added.
  const auto updates = cloud.log().matching("graph", "PATCH", ".*/details").size();
  // Starts again with nothing but the destination's content to go by, and only for alice, who
  // created everything the first time.
  const auto rerun = run("planner", config(), {mappings[0]});
  for (const auto& line : lines(rerun.report_ids[0])) {
    EXPECT_TRUE(line.ends_with("|Skipped|Already at the destination under this name")) << line;
  }
  EXPECT_EQ(destination_paths(*group_id), paths);
  // Details and comments go only with a task created in the run.
  EXPECT_EQ(cloud.log().matching("graph", "PATCH", ".*/details").size(), updates);
}

// A source with alice in three groups that hold a plan each: "Ops" exists once at the
// destination, "Dup" twice, "New" not at all.
class PlannerGroupsTest : public PlannerTest {
 protected:
  // Each source group leads to a different decision: "Ops" is reused, "Dup" cannot be decided and
  // "New" is created. The lock is held throughout, as the helpers expect.
  void SetUp() override {
    auto guard = cloud.lock();
    auto& source = cloud.source();
    alice = source_user("alice");
    const auto gus = source_user("gus");
    bob = destination_user("bob");
    gus_here = destination_user("gus");
    ops = group(source, "Ops", "ops", {alice, gus});
    const auto plan = fake::add_plan(source, ops, "Runbook")["id"].get<std::string>();
    const auto todo = bucket(plan, "To do", "5");
    // The destination's "Runbook" has the bucket but not this task, so a run must fill the gap
    // inside a plan that is otherwise skipped.
    fake::add_task(source, plan, todo, "Patch servers");
    const auto dup = group(source, "Dup", "dup", {alice});
    fake::add_plan(source, dup, "Dup plan");
    const auto fresh = group(source, "New", "new", {alice});
    const auto fresh_plan = fake::add_plan(source, fresh, "Fresh")["id"].get<std::string>();
    const auto first = bucket(fresh_plan, "First", "1");
    auto& task = fake::add_task(source, fresh_plan, first, "Write notes");
    // The only description in this setup, so in these tests an update of details can come only
    // from "Write notes".
    source.state<fake::PlannerStore>().details[task["id"].get<std::string>()]["description"] =
        "Notes";

    auto& destination = cloud.destination();
    // Only gus is a member here and bob is not, which brings about the warning for alice's
    // mapping.
    ops_here = group(destination, "Ops", "ops", {gus_here});
    const auto existing = fake::add_plan(destination, ops_here, "Runbook")["id"].get<std::string>();
    fake::add_bucket(destination, existing, "To do");
    // Two groups with exactly the same name, told apart by nickname, so that no choice between
    // them is justified.
    group(destination, "Dup", "dup1", {bob});
    group(destination, "Dup", "dup2", {bob});
    group(destination, "ops", "ops2", {bob});  // another case: not the same name
    // Its name does not match "New", but it holds the nickname "newmig" that the new group would
    // otherwise get.
    group(destination, "Newsroom", "newmig", {bob});
  }
  // The single mapping of these tests; gus is deliberately not mapped. It must be built after
  // SetUp has filled in the ids.
  engine::MappedUser alice_to_bob() const {
    return {alice, "alice@source.example", bob, "bob@destination.example"};
  }

  std::string alice, bob, gus_here, ops, ops_here;
};

// Follows one mapping through all three groups and also checks what must stay untouched: an
// existing group's members and the groups with an ambiguous name.
TEST_F(PlannerGroupsTest, AFoundGroupIsKeptAnAmbiguousNameIsLeftToTheUser) {
  const auto done = run("planner", config(), {alice_to_bob()});
  const auto found = lines(done.report_ids[0]);
  // Four lines for "Ops" and one for "Dup"; the rest, for "New", is checked separately.
  const std::vector<std::string> ops_lines(found.begin(), found.begin() + 5);
  // The last expected line borrows its ending, after the final ": ", from the actual line, since
  // that part lists the candidates and varies. The next check covers the ending by counting one
  // bracket for each group listed, which gives two for "Dup" and leaves out "ops" and "Newsroom".
  EXPECT_EQ(ops_lines,
            (std::vector<std::string>{
                "Planner Group|Ops|Warning|The destination user of alice@source.example is not "
                "a member of the destination group",
                "Planner Plan|Runbook|Skipped|Already at the destination under this name",
                "Planner Bucket|To do|Skipped|Already at the destination under this name",
                "Planner Task|Patch servers|Migrated|",
                "Planner Group|Dup|Manual Action Required|Several destination groups have this "
                "name; choose one and rename the others: " +
                    found[4].substr(found[4].rfind(": ") + 2)}));
  EXPECT_EQ(std::ranges::count(found[4], '('), 2) << found[4];
  EXPECT_EQ(std::vector<std::string>(found.begin() + 5, found.end()),
            (std::vector<std::string>{"Planner Group|New|Creating|", "Planner Plan|Fresh|Migrated|",
                                      "Planner Bucket|First|Migrated|",
                                      "Planner Task|Write notes|Migrated|"}));
  // Taken only after the run has ended, and held for the references into the store that follow.
  auto guard = cloud.lock();
  const auto& groups = cloud.destination().state<fake::GroupStore>();
  EXPECT_EQ(groups.members.at(ops_here), std::vector<std::string>{gus_here});  // left unchanged
  const auto& made = *cloud.destination().collection("groups").find(*destination_group("New"));
  EXPECT_EQ(made["visibility"], "Private");  // the source's
  // "new" with "mig" gives "newmig", which "Newsroom" has, so a number is added. Together with the
  // single POST checked next, this means the clash is found without first sending a request that
  // is refused.
  EXPECT_EQ(made["mailNickname"], "newmig2");
  EXPECT_EQ(cloud.log().matching("graph", "POST", ".*/v1\\.0/groups").size(), 1u);
  std::vector<double> progress;
  for (const auto& event : progress_events()) progress.push_back(event["progress"]);
  // The groups share the span from 10 to 90: with three of them, the steps after the first and
  // second are 1/3 * 80 + 10 = 36.7 and 2/3 * 80 + 10 = 63.3. The doubles are compared exactly, so
  // a change in the order of the arithmetic can break this.
  EXPECT_EQ(progress,
            (std::vector<double>{5.0, 10.0, 1.0 / 3 * 80 + 10, 2.0 / 3 * 80 + 10, 100.0}));
  // The lookup by name puts a filter in the query; a bare space there would mean that it was not
  // encoded.
  const auto filter = cloud.log().matching("graph", "GET", ".*/v1\\.0/groups");
  EXPECT_EQ(filter.front().query.find(' '), std::string::npos) << filter.front().query;
}

// Bob's mapping stays the same, but the destination is now used as a signed-in person who belongs
// to none of the groups.
TEST_F(PlannerGroupsTest, ADeviceCodeUserOutsideTheGroupGetsTheReasonNotAPlan) {
  {
    auto guard = cloud.lock();
    fake::set_signed_in_user(cloud.destination(), destination_user("outsider"));
  }
  // Replaces the fixture's destination sign-in and must come before the run. With a device code,
  // the requests act for the signed-in user set above.
  dest_auth = device_code_auth(fake::k_destination_tenant, "destination-app");
  const auto done = run("planner", config(), {alice_to_bob()});
  const auto failed = with_status(done.report_ids[0], "Failed");
  // "Runbook" fails although a plan of that name exists, and "Fresh" fails although its group was
  // just created: in both cases membership is what counts. "Dup" has no plan line, as it is left
  // to the user.
  EXPECT_EQ(failed, (std::vector<std::string>{"Planner Plan|Runbook", "Planner Plan|Fresh"}));
  for (const auto& line : lines(done.report_ids[0])) {
    if (line.find("|Failed|") == std::string::npos) continue;
    EXPECT_NE(line.find("is not a member of the destination group"), std::string::npos) << line;
  }
  // Nothing was even tried: the reason comes from a check made beforehand and not from a 403 to a
  // plan request.
  EXPECT_TRUE(cloud.log().matching("graph", "POST", ".*/planner/plans").empty());
}

// Two faults in one run, one that a second attempt can cure and one that it cannot, to show that
// they are told apart and that the run goes on after a failure.
TEST_F(PlannerGroupsTest, RefusalsAreFailedWithTheirReasonAndAStaleEtagIsRetriedOnce) {
  cloud.faults().add(fake::Fault::status(412).on("graph", "PATCH", ".*/details").times(1));
  // Hits the first task request, which is for "Patch servers" since "Ops" comes first. A 400 is
  // final, so the task is reported Failed and "Write notes" in a later group is still created.
  cloud.faults().add(
      fake::Fault::status(400).on("graph", "POST", ".*/planner/tasks").after(0).times(1));
  const auto done = run("planner", config(), {alice_to_bob()});
  const auto failed = with_status(done.report_ids[0], "Failed");
  EXPECT_EQ(failed, std::vector<std::string>{"Planner Task|Patch servers"});
  // Both belong to "Write notes": the first got 412 and the second went through. "Patch servers"
  // was never created and so has no details to update.
  EXPECT_EQ(cloud.log().matching("graph", "PATCH", ".*/details").size(), 2u);
  auto guard = cloud.lock();
  const auto& store = cloud.destination().state<fake::PlannerStore>();
  const auto& task = destination_task("Write notes");
  // The retry has to deliver the content as well, not merely end without an error.
  EXPECT_EQ(store.details.at(task["id"].get<std::string>())["description"], "Notes");
}

// Without the list of memberships there are no groups to go through, so the whole mapping ends in
// a single line naming the step that failed, with no lines for groups or plans.
TEST_F(PlannerGroupsTest, AFailedMembershipListingIsOneFailedItem) {
  cloud.faults().add(fake::Fault::status(503).on("graph", "GET", ".*/memberOf").times(-1));
  const auto done = run("planner", config(), {alice_to_bob()});
  const auto found = lines(done.report_ids[0]);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].starts_with("Planner|Fetch Groups|Failed|API Error 503")) << found[0];
}

// The creation request takes at most twenty bound people, so a larger group needs further
// requests. Its 23 people, alice and 22 others, leave three to be added afterwards.
TEST_F(PlannerTest, AGroupOfMoreThanTwentyPeopleGetsTheRestAfterItsCreation) {
  std::string alice, bob, source_group;
  std::vector<std::string> expected;
  std::vector<engine::MappedUser> mappings;
  {
    auto guard = cloud.lock();
    alice = source_user("alice");
    bob = destination_user("bob");
    std::vector<std::string> people = {alice};
    // Bob comes first and is not called "alice", so the expected list is filled from the mappings
    // and not from equal names.
    expected.push_back(bob);
    mappings.push_back({alice, "alice@source.example", bob, "bob@destination.example"});
    for (int i = 0; i < 22; ++i) {
      const auto name = "user" + std::to_string(i);
      // Both ids have to be in their lists before the mapping is added, because it reads them back
      // with back().
      people.push_back(source_user(name));
      expected.push_back(destination_user(name));
      mappings.push_back({people.back(), name + "@source.example", expected.back(),
                          name + "@destination.example"});
    }
    source_group = group(cloud.source(), "Big", "big", people);
    fake::add_plan(cloud.source(), source_group, "Everyone");
  }
  const auto done = run("planner", config(), mappings);
  EXPECT_EQ(
      lines(done.report_ids[0]),
      (std::vector<std::string>{"Planner Group|Big|Creating|", "Planner Plan|Everyone|Migrated|"}));
  const auto created = cloud.log().matching("graph", "POST", ".*/v1\\.0/groups");
  ASSERT_EQ(created.size(), 1u);
  // Full to the limit: twenty go with the creation, and the complete list checked below shows that
  // the other three followed.
  EXPECT_EQ(Json::parse(created[0].body_start)["members@odata.bind"].size(), 20u);
  auto guard = cloud.lock();
  // A copy, so sorting it leaves the store alone. Comparing whole lists also catches a person
  // added twice, which a search for each name would miss.
  auto members = cloud.destination().state<fake::GroupStore>().members[*destination_group("Big")];
  std::ranges::sort(members);
  std::ranges::sort(expected);
  EXPECT_EQ(members, expected);
}

}  // namespace
}  // namespace halvora::testing
