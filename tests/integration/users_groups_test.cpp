// The users and groups workload against the fake directory, run as the page starts it: a user's
// profile and photo arrive without clearing what the destination has, a group gets its name,
// description and members without widening anyone's access, and a second run adds nothing twice.
#include <gtest/gtest.h>

#include "group_store.hpp"
#include "profile_store.hpp"
#include "user_store.hpp"
#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using Json = nlohmann::json;

// Seeds the fake source and destination tenants, runs the workload through start_migration and
// compares report lines, progress events and stored objects with what the seed should lead to.
// Each test seeds inside a scope that holds cloud.lock() and closes it before run(). The user()
// helper takes no lock, so its callers hold the guard, while the destination_ helpers take it
// themselves and are called once that scope has ended. Events and reports pile up over the runs of
// one test, so checks on them depend on when they are made.
class UsersGroupsTest : public WorkloadTest {
 protected:
  // A user of a tenant; its id.
  static std::string user(fake::Tenant& tenant, const std::string& address,
                          const Json& extra = Json::object()) {
    // The address fills both text arguments, so users differ only by address and by the fields in
    // `extra`.
    return fake::add_user(tenant, address, address, extra)["id"];
  }
  engine::MappedUser row(const std::string& source_id, const std::string& source_email,
                         const std::string& dest_id, const std::string& dest_email) {
    // All four fields are strings, so swapped arguments would still compile; the order is source
    // id, source email, destination id, destination email.
    return {source_id, source_email, dest_id, dest_email};
  }
  Json destination_object(const std::string& collection, const std::string& id) {
    auto guard = cloud.lock();
    // Returns a copy made under the guard, so a later run cannot alter what a test holds. The find
    // result is dereferenced unchecked: the id must exist.
    return *cloud.destination().collection(collection).find(id);
  }
  std::vector<std::string> destination_members(const std::string& group_id) {
    auto guard = cloud.lock();
    return cloud.destination().state<fake::GroupStore>().members[group_id];
  }
  std::vector<double> progress_values() {
    std::vector<double> values;
    // Covers every progress event since the fixture was built, not just the last run, so call it
    // before a second run adds its own.
    for (const auto& event : progress_events()) values.push_back(event["progress"]);
    return values;
  }
};

TEST_F(UsersGroupsTest, AProfileAndPhotoArriveWithoutClearingTheDestinationsValues) {
  std::string alice, bob;
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x07');
  {
    auto guard = cloud.lock();
    // The source lacks values in three ways: department is null, mobilePhone is an empty string,
    // and officeLocation is not given at all. Bob holds a value for each, so an overwrite by any
    // of them would show.
    alice = user(cloud.source(), "alice@source.example",
                 {{"jobTitle", "Engineer"},
                  {"city", "Oslo"},
                  {"department", nullptr},
                  {"mobilePhone", ""},
                  {"businessPhones", Json::array({"+47 1"})}});
    bob = user(cloud.destination(), "bob@destination.example",
               {{"jobTitle", "Intern"},
                {"city", "Bergen"},
                {"department", "Sales"},
                {"mobilePhone", "+47 99"},
                {"officeLocation", "Floor 2"}});
    fake::set_user_photo(cloud.source(), alice, "image/png", png);
  }
  const auto mapping = row(alice, "alice@source.example", bob, "bob@destination.example");
  const auto done = run("users_groups", config(), {mapping});

  // One mapping gives two entries, the profile before the photo. Nothing after the last bar means
  // the entry has no error message.
  const std::vector<std::string> expected = {"User Profile|alice@source.example|Migrated|",
                                             "User Photo|alice@source.example|Migrated|"};
  EXPECT_EQ(lines(done.report_ids[0]), expected);
  EXPECT_EQ(progress_values(), (std::vector<double>{10.0, 50.0, 80.0, 100.0}));
  const auto dest = destination_object("users", bob);
  EXPECT_EQ(dest["jobTitle"], "Engineer");
  EXPECT_EQ(dest["city"], "Oslo");
  EXPECT_EQ(dest["department"], "Sales");
  EXPECT_EQ(dest["mobilePhone"], "+47 99");
  EXPECT_EQ(dest["officeLocation"], "Floor 2");
  {
    auto guard = cloud.lock();
    // The photo is a reference into the store, so the guard must outlive its checks; at() throws
    // if bob has no photo, which fails the test.
    const auto& photo = cloud.destination().state<fake::PhotoStore>().by_user_id.at(bob);
    EXPECT_EQ(photo.content_type, "image/png");
    EXPECT_EQ(photo.bytes, png);
  }

  const auto again = run("users_groups", config(), {mapping});
  EXPECT_EQ(lines(again.report_ids[0]), expected);
  // Compares the whole object with the copy taken after the first run, so a change in a field not
  // named above fails too.
  EXPECT_EQ(destination_object("users", bob), dest);
}

TEST_F(UsersGroupsTest, FailuresAreReportedWithTheirReasonAndAMissingPhotoIsNoEntry) {
  std::string alice, bob;
  {
    auto guard = cloud.lock();
    alice = user(cloud.source(), "alice@source.example", {{"jobTitle", "Engineer"}});
    bob = user(cloud.destination(), "bob@destination.example");
  }
  const auto mapping = row(alice, "alice@source.example", bob, "bob@destination.example");
  struct Case {
    const char* name;
    // Empty for the case that runs with no fault in place.
    std::optional<fake::Fault> fault;
    std::vector<std::string> starts;  // the beginnings of the entries, in order
  };
  // Paths are given to the faults as patterns, hence the escaped dot. This one names alice, who is
  // read at the source; the photo pattern names bob, who is written at the destination.
  const std::string user_path = "/v1\\.0/users/" + alice;
  const std::string photo_put = "/v1\\.0/users/" + bob + "/photo/.*";
  const Case cases[] = {
      {"no photo", std::nullopt, {"User Profile|alice@source.example|Migrated|"}},
      {"profile unread",
       fake::Fault::status(403).on("graph", "GET", user_path).times(-1),
       {"User Profile|alice@source.example|Failed|Could not fetch source profile: API Error 403"}},
      {"profile refused",
       fake::Fault::status(400).on("graph", "PATCH", "/v1\\.0/users/.*").times(-1),
       {"User Profile|alice@source.example|Failed|API Error 400"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults outlast a run, so the previous case's must go before the next one is set.
    cloud.faults().clear();
    if (c.fault) cloud.faults().add(*c.fault);
    const auto done = run("users_groups", config(), {mapping});
    const auto entries = lines(done.report_ids[0]);
    // Must stop the test on a mismatch, because the loop below indexes `starts` by the number of
    // entries.
    ASSERT_EQ(entries.size(), c.starts.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_TRUE(entries[i].starts_with(c.starts[i])) << entries[i];
    }
    // Events of earlier cases are still in the sink, so only the last one belongs to this run. A
    // failed profile still ends the run as "Completed".
    EXPECT_EQ(progress_events().back()["status"], "Completed");
  }

  {
    auto guard = cloud.lock();
    // The photo is added only now because each case above expects a single entry, and a photo
    // would add a second.
    fake::set_user_photo(cloud.source(), alice, "image/jpeg", "jpeg bytes");
  }
  // Removes the PATCH fault left by the last case, so that the photo upload is the only request
  // set to be refused.
  cloud.faults().clear();
  cloud.faults().add(fake::Fault::status(400).on("graph", "PUT", photo_put));
  const auto refused = run("users_groups", config(), {mapping});
  const auto entries = lines(refused.report_ids[0]);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[1].starts_with("User Photo|alice@source.example|Failed|API Error 400"))
      << entries[1];
}

TEST_F(UsersGroupsTest, AGroupGetsItsNameAndMembersButNobodyWiderAccess) {
  std::string group, dest_group, carol, dest_carol, dave, zed, erin, dest_erin, owner;
  {
    auto guard = cloud.lock();
    auto& source = cloud.source();
    auto& destination = cloud.destination();
    group = fake::add_group(source, fake::GroupKind::microsoft365, "Engineering", "eng",
                            {{"description", "Builders"}, {"visibility", "Public"}})["id"];
    // Visibility differs from the source's Public and classification exists only here, so copying
    // either one, or clearing it, would be caught.
    dest_group = fake::add_group(destination, fake::GroupKind::microsoft365, "Old name", "eng",
                                 {{"description", "Old"},
                                  {"visibility", "Private"},
                                  {"classification", "Confidential"}})["id"];
    carol = user(source, "carol@source.example");
    dest_carol = user(destination, "carol@destination.example");
    dave = user(source, "dave@source.example");
    zed = user(destination, "zed@destination.example");
    // Dave has a namesake here, yet his mapping points to zed. Matching by address instead of by
    // the mapping would add the wrong user.
    user(destination, "dave@destination.example");
    erin = user(source, "erin@source.example");
    dest_erin = user(destination, "erin@destination.example");
    const std::string guest = fake::add_guest(source, "Gus", "gus@destination.example")["id"];
    // The guest's address exists at the destination, so the skip cannot be put down to a missing
    // user.
    user(destination, "gus@destination.example");
    const std::string nobody = user(source, "nobody@source.example");
    owner = user(source, "olga@source.example");
    // Olga has a counterpart too, so an empty owner list later means that owners are not carried
    // over.
    user(destination, "olga@destination.example");
    // The order of adding is the order of the member entries expected below.
    for (const auto& id : {carol, guest, dave, erin, nobody}) {
      fake::add_group_member(source, group, id);
    }
    fake::add_group_owner(source, group, owner);
    fake::add_group_member(destination, dest_group, dest_erin);
  }
  const auto group_row = row(group, "eng@source.example", dest_group, "eng@destination.example");
  const auto dave_row = row(dave, "dave@source.example", zed, "zed@destination.example");
  const auto done = run("users_groups", config(), {group_row, dave_row});

  const std::string label = "eng@source.example ➔ eng@destination.example";
  const std::vector<std::string> expected = {
      "Group Member Sync|" + label + "|Migrated|carol@destination.example",
      "Group Member Sync|" + label +
          "|Skipped|gus@destination.example: Guest accounts are not added at the destination",
      "Group Member Sync|" + label + "|Migrated|zed@destination.example",
      "Group Member Sync|" + label +
          "|Skipped|erin@source.example: Already a member at the destination",
      "Group Member Sync|" + label +
          "|Skipped|nobody@source.example: User not found at the destination: "
          "nobody@destination.example",
      "Directory Group|eng@source.example|Migrated|"};
  EXPECT_EQ(lines(done.report_ids[0]), expected);
  // Erin was seeded as a member, so she comes first, followed by the two additions in report
  // order.
  EXPECT_EQ(destination_members(dest_group),
            (std::vector<std::string>{dest_erin, dest_carol, zed}));
  const auto dest = destination_object("groups", dest_group);
  EXPECT_EQ(dest["displayName"], "Engineering");
  EXPECT_EQ(dest["description"], "Builders");
  EXPECT_EQ(dest["visibility"], "Private");
  EXPECT_EQ(dest["classification"], "Confidential");
  EXPECT_EQ(dest["mail"], "eng@destination-tenant");
  {
    auto guard = cloud.lock();
    EXPECT_TRUE(cloud.destination().state<fake::GroupStore>().owners[dest_group].empty());
  }

  // Empties the request log so that the count of member additions below covers the second run
  // alone.
  cloud.log().clear();
  const auto again = run("users_groups", config(), {group_row, dave_row});
  // Carol and dave move from Migrated to Skipped. Dave is recognised although the destination's
  // member is zed, because his mapping is applied before the membership check.
  const std::vector<std::string> second = {
      "Group Member Sync|" + label +
          "|Skipped|carol@source.example: Already a member at the destination",
      "Group Member Sync|" + label +
          "|Skipped|gus@destination.example: Guest accounts are not added at the destination",
      "Group Member Sync|" + label +
          "|Skipped|dave@source.example: Already a member at the destination",
      "Group Member Sync|" + label +
          "|Skipped|erin@source.example: Already a member at the destination",
      "Group Member Sync|" + label +
          "|Skipped|nobody@source.example: User not found at the destination: "
          "nobody@destination.example",
      "Directory Group|eng@source.example|Migrated|"};
  EXPECT_EQ(lines(again.report_ids[0]), second);
  EXPECT_EQ(cloud.log().count("graph", "POST", ".*/members/\\$ref"), 0u);
  EXPECT_EQ(destination_members(dest_group).size(), 3u);
}

TEST_F(UsersGroupsTest, AGroupWhoseMembersCannotBeListedIsFailed) {
  std::string group, dest_group;
  {
    auto guard = cloud.lock();
    group = fake::add_group(cloud.source(), fake::GroupKind::security, "Admins", "admins")["id"];
    dest_group =
        fake::add_group(cloud.destination(), fake::GroupKind::security, "Admins", "admins")["id"];
  }
  // The pattern holds the source group's id, so the listing of its members is what fails.
  cloud.faults().add(fake::Fault::status(403)
                         .on("graph", "GET", "/v1\\.0/groups/" + group + "/members")
                         .times(-1));
  const auto done = run("users_groups", config(), {row(group, "admins", dest_group, "admins")});
  const auto entries = lines(done.report_ids[0]);
  // The failure yields the group's entry alone, with no member entries.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(
      entries[0].starts_with("Directory Group|admins|Failed|Could not list the group's members at "
                             "the source: API Error 403"))
      << entries[0];
  // A group passes through 30 and 60 where a user passes through 50 and 80, and it reaches 100
  // even when it fails.
  EXPECT_EQ(progress_values(), (std::vector<double>{10.0, 30.0, 60.0, 100.0}));
  EXPECT_EQ(progress_events().back()["status"], "Completed Group Migration");
}

}  // namespace
}  // namespace halvora::testing
