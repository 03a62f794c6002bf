// The coexistence workload over two mappings and a second run: the source's enabled members are
// invited and written as contacts once, guests and closed accounts never, and the mapped calendar
// is shared through its permissions.
#include <gtest/gtest.h>

#include "outlook_owner.hpp"
#include "user_store.hpp"
#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using Json = nlohmann::json;

// Expected in the first mapping's report of each run and also when the listing fails, so the whole
// row is kept here once. Its parts are separated by "|", with the error text last.
constexpr const char* k_org_contacts =
    "Org Contact Sync|Requires Script|Manual Action Required|Organisation contacts are read-only "
    "in Graph; create them in Exchange Online as mail contacts (New-MailContact): the exported "
    "Coexistence PowerShell script does not create them.";
// The second manual step, which like the first concerns the tenants as a whole and not one
// mailbox.
constexpr const char* k_free_busy =
    "Free/Busy Sync|Organization Relationship|Manual Action Required|Please run the exported "
    "Coexistence PowerShell script to setup Free/Busy across tenants.";

class CoexistenceTest : public WorkloadTest {};

// Follows two source members through two mappings and a repeated run. The report rows are checked
// first, then the requests and stored data, so that a row saying "Migrated" is backed by what
// really arrived.
TEST_F(CoexistenceTest, PeopleArriveOnceAndGuestsOrClosedAccountsNever) {
  {
    auto guard = cloud.lock();
    auto& source = cloud.source();
    fake::add_user(source, "Alice", "alice@source.example");
    fake::add_user(source, "Carol", "carol@source.example", {{"mail", nullptr}});
    fake::add_user(source, "Dan", "dan@source.example", {{"accountEnabled", false}});
    fake::add_guest(source, "Gus", "gus@elsewhere.example");
    // This account already holds Carol's address in different letter case. Addresses are therefore
    // compared without regard to case, and Carol is not invited, although she is still written as
    // a contact.
    fake::add_user(cloud.destination(), "Carol here", "carol.here@destination.example",
                   {{"mail", "Carol@Source.example"}});
  }
  // Both mappings share the source alice; the first leads to bob and the second to dave.
  const auto done = run("coexistence", config(), {mapping(), mapping("alice", "dave")});

  const std::vector<std::string> first = {
      "GAL Sync|alice@source.example|Migrated|",
      "GAL Sync|carol@source.example|Skipped|Already at the destination under this address",
      k_org_contacts,
      "User Contact Sync|alice@source.example|Migrated|",
      "User Contact Sync|carol@source.example|Migrated|",
      k_free_busy,
      "Calendar Sharing|bob@destination.example|Migrated|Shared source calendar with destination"};
  EXPECT_EQ(lines(done.report_ids[0]), first);
  // Invitations belong to the tenant, so the one made for the first mapping makes Alice a skip
  // here. Contacts belong to a mailbox, and dave's is still empty, so both are written again. The
  // manual steps are logged in full once per run and point to the first mapping.
  const std::vector<std::string> second = {
      "GAL Sync|alice@source.example|Skipped|Already at the destination under this address",
      "GAL Sync|carol@source.example|Skipped|Already at the destination under this address",
      "Org Contact Sync|Requires Script|Skipped|logged with alice@source.example \xE2\x9E\x94 "
      "bob@destination.example",
      "User Contact Sync|alice@source.example|Migrated|",
      "User Contact Sync|carol@source.example|Migrated|",
      "Free/Busy Sync|Organization Relationship|Skipped|logged with alice@source.example "
      "\xE2\x9E\x94 bob@destination.example",
      "Calendar Sharing|dave@destination.example|Migrated|Shared source calendar with destination"};
  EXPECT_EQ(lines(done.report_ids[1]), second);

  const auto rerun = run("coexistence", config());
  // A new run logs the manual steps in full again. The rest is skipped because it is found at the
  // destination, or in the calendar's permissions, from the first run.
  const std::vector<std::string> again = {
      "GAL Sync|alice@source.example|Skipped|Already at the destination under this address",
      "GAL Sync|carol@source.example|Skipped|Already at the destination under this address",
      k_org_contacts,
      "User Contact Sync|alice@source.example|Skipped|Already at the destination under "
      "this address",
      "User Contact Sync|carol@source.example|Skipped|Already at the destination under "
      "this address",
      k_free_busy,
      "Calendar Sharing|bob@destination.example|Skipped|The source calendar is already shared "
      "with this address"};
  EXPECT_EQ(lines(rerun.report_ids[0]), again);

  const auto invitations = cloud.log().matching("graph", "POST", ".*/invitations");
  // Three passes over the members give one invitation, and its body shows that no mail is sent to
  // the invited person.
  ASSERT_EQ(invitations.size(), 1u);
  EXPECT_EQ(Json::parse(invitations[0].body_start),
            (Json{{"invitedUserEmailAddress", "alice@source.example"},
                  {"invitedUserDisplayName", "Alice"},
                  {"inviteRedirectUrl", "https://myapps.microsoft.com"},
                  {"sendInvitationMessage", false}}));
  // The pattern matches the tenant's own contacts path and not a user's, whose path has "/users/"
  // before "contacts".
  EXPECT_TRUE(cloud.log().matching("graph", "POST", ".*/v1\\.0/contacts").empty());
  // Held to the end of the test, because contacts and permissions are references into the fake's
  // collections.
  auto guard = cloud.lock();
  const auto& contacts =
      fake::owner_collection(cloud.destination(), "users/bob@destination.example", "contacts");
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts.items()[1]["displayName"], "Carol");
  EXPECT_EQ(contacts.items()[1]["emailAddresses"][0]["address"], "carol@source.example");
  const auto& permissions =
      fake::owner_collection(cloud.source(), "users/alice@source.example", "calendarPermissions");
  // One permission for bob and one for dave: the second run has not added a duplicate.
  ASSERT_EQ(permissions.size(), 2u);
  EXPECT_EQ(permissions.items()[0]["role"], "read");
  EXPECT_EQ(permissions.items()[0]["emailAddress"]["address"], "bob@destination.example");
}

// Without a member list there is nobody to invite or to write as a contact, so there is one failed
// "Fetch" row and no "User Contact Sync" row. The manual steps and the calendar sharing do not
// depend on that list and still appear.
TEST_F(CoexistenceTest, AFailedListingStillLeavesTheManualStepsAndTheSharing) {
  cloud.faults().add(fake::Fault::status(403).on("graph", "GET", ".*/users").times(-1));
  const auto done = run("coexistence", config());
  const auto entries = lines(done.report_ids[0]);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(entries[0].starts_with("GAL Sync|Fetch|Failed|")) << entries[0];
  EXPECT_EQ(entries[1], k_org_contacts);
  EXPECT_EQ(entries[2], k_free_busy);
  EXPECT_EQ(entries[3],
            "Calendar Sharing|bob@destination.example|Migrated|Shared source calendar with "
            "destination");
  EXPECT_EQ(progress_events().size(), 5u);
}

}  // namespace
}  // namespace halvora::testing
