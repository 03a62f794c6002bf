// The member rule against the fake directory: who is added to a destination group, who is
// skipped and why, and that access is never guessed wider than the source gave.
#include <gtest/gtest.h>

#include <algorithm>

#include "cloud_fixture.hpp"
#include "group_store.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/workloads/members/member_rule.hpp"
#include "user_store.hpp"

namespace halvora::testing {
namespace {

using workloads::members::Domains;
using workloads::members::MemberOutcome;
using workloads::members::MemberRule;

TEST(DestinationAddress, ReplacesOnlyTheWholeSourceDomain) {
  const Domains domains{"source.example", "destination.example"};
  const std::pair<const char*, const char*> rows[] = {
      {"ann@source.example", "ann@destination.example"},
      {"ann@SOURCE.Example", "ann@destination.example"},
      {"source.example@source.example", "source.example@destination.example"},
      {"ann@source.example.evil.com", "ann@source.example.evil.com"},
      {"ann@mail.source.example", "ann@mail.source.example"},
      {"ann@other.example", "ann@other.example"},
      {"no-domain", "no-domain"},
  };
  for (const auto& [address, expected] : rows) {
    EXPECT_EQ(workloads::members::destination_address(address, domains), expected) << address;
  }
  // Both addresses must yield a domain, or there is no pair at all. "b" has no @, and "a@" has
  // nothing after it; a half-filled pair would let the rule rewrite addresses to or from an empty
  // domain.
  EXPECT_FALSE(workloads::members::domains_of("a@source.example", "b"));
  EXPECT_FALSE(workloads::members::domains_of("a@", "b@destination.example"));
}

class MemberRuleTest : public CloudTest {
 protected:
  // Takes the principal name and the mail separately, so that a test can make them differ or give
  // two users the same mail. The lock lasts only for this call, so the caller must not already
  // rely on holding it.
  std::string add_destination_user(const std::string& upn, const std::string& mail) {
    auto guard = cloud.lock();
    return fake::add_user(cloud.destination(), upn, upn, {{"mail", mail}})["id"];
  }

  // Reads the group's members straight from the fake's store, in the order they were added, so the
  // tests check the real effect and not just the reported outcome.
  std::vector<std::string> group_member_ids() {
    auto guard = cloud.lock();
    return cloud.destination().state<fake::GroupStore>().members[group_id];
  }

  // Runs the rule over the source members and returns one "address|status|detail" line for each
  // outcome reported. `existing` is what the rule is told about the group, not what the fake
  // holds; the two can be made to disagree on purpose. With `known` empty the rule has no domains
  // to translate with.
  std::vector<std::string> add(const std::vector<nlohmann::json>& source_members,
                               std::optional<Domains> known, std::set<std::string> existing) {
    MemberRule rule(graph::Service(connection, *destination), graph_url("/v1.0"), std::move(known));
    std::vector<std::string> lines;
    workloads::members::add_members(
        rule, source_members, std::move(existing),
        [&](const std::string& user_id) {
          // The rule decides whom to add, and this callback sends the actual request, so a refusal
          // by the fake directory travels back through the same path as a success.
          return workloads::members::add_group_member(graph::Service(connection, *destination),
                                                      graph_url("/v1.0"), group_id, user_id);
        },
        [&](const MemberOutcome& outcome) {
          lines.push_back(outcome.address + "|" + std::string(engine::status_text(outcome.status)) +
                          "|" + outcome.detail);
        });
    return lines;
  }

  std::unique_ptr<auth::SharedCredential> destination = destination_credential();
  // An initialiser that runs while the fixture is built, after the base class has set up `cloud`.
  // GoogleTest builds a new fixture for each test, so each one begins with its own group.
  std::string group_id = [this] {
    auto guard = cloud.lock();
    return fake::add_group(cloud.destination(), fake::GroupKind::microsoft365, "Team", "team")["id"]
        .get<std::string>();
  }();
  Domains domains{"source.example", "destination.example"};
};

// Builds a source member as the directory would list it. The type defaults to "Member", which lets
// a test pass a principal name with #EXT# and no guest type.
nlohmann::json member(const std::string& upn, const std::string& mail,
                      const std::string& user_type = "Member") {
  return {
      {"id", "src-" + upn}, {"userPrincipalName", upn}, {"mail", mail}, {"userType", user_type}};
}

TEST_F(MemberRuleTest, AddsOnlyExactMatchesAndSaysWhyOthersAreSkipped) {
  const auto carol = add_destination_user("carol@destination.example", "carol@destination.example");
  const auto erin =
      add_destination_user("erin.new@destination.example", "erin@destination.example");
  add_destination_user("twin1@destination.example", "twin@destination.example");
  add_destination_user("twin2@destination.example", "twin@destination.example");
  const auto frank = add_destination_user("frank@other.example", "frank@other.example");
  const auto gina = add_destination_user("gina@destination.example", "gina@destination.example");
  add_destination_user("zed@destination.example.evil.com", "zed@destination.example.evil.com");
  // Both guests have a matching destination user, so their being skipped can only come from the
  // guest rule and not from a failed lookup.
  add_destination_user("guest@destination.example", "guest@destination.example");
  add_destination_user("ext@destination.example", "ext@destination.example");
  {
    // Gina is put in the fake's group and is also passed as `existing` below, so here the rule's
    // knowledge agrees with the directory.
    auto guard = cloud.lock();
    cloud.destination().state<fake::GroupStore>().members[group_id].push_back(gina);
  }

  const auto lines = add(
      {
          member("guest_source.example#EXT#@src.onmicrosoft.com", "guest@source.example", "Guest"),
          member("ext_source.example#EXT#@src.onmicrosoft.com", "ext@source.example"),
          member("carol@SOURCE.example", "carol@source.example"),
          member("erin@source.example", "erin@source.example"),
          member("twin@source.example", "twin@source.example"),
          member("frank@other.example", "frank@other.example"),
          member("nobody@source.example", "nobody@source.example"),
          member("gina@source.example", "gina@source.example"),
          member("zed@source.example.evil.com", "zed@source.example.evil.com"),
      },
      domains, {gina});

  // Outcomes come in source order and carry the mail, not the principal name: carol's line is in
  // lower case although her principal name has "SOURCE". "ext" is typed as a member but still
  // counts as a guest because of #EXT# in its principal name. Frank's domain is not the source
  // domain, so his address is looked up unchanged.
  const std::vector<std::string> expected = {
      "guest@source.example|Skipped|Guest accounts are not added at the destination",
      "ext@source.example|Skipped|Guest accounts are not added at the destination",
      "carol@source.example|Migrated|carol@destination.example",
      "erin@source.example|Migrated|erin.new@destination.example",
      "twin@source.example|Skipped|More than one destination user has the address "
      "twin@destination.example",
      "frank@other.example|Migrated|frank@other.example",
      "nobody@source.example|Skipped|User not found at the destination: "
      "nobody@destination.example",
      "gina@source.example|Skipped|Already a member at the destination",
      "zed@source.example.evil.com|Skipped|User not found at the destination: "
      "zed@source.example.evil.com",
  };
  EXPECT_EQ(lines, expected);
  // Gina was there first and appears once; the others follow in the order of the source list.
  EXPECT_EQ(group_member_ids(), (std::vector<std::string>{gina, carol, erin, frank}));
  // Guests are not looked up, and a member already there costs no request.
  std::size_t adds = 0;
  // Looks through every logged request for the guests' names, in path and query alike, since a
  // lookup could carry the address in either.
  for (const auto& request : cloud.log().all()) {
    const auto target = request.path + "?" + request.query;
    EXPECT_EQ(target.find("guest"), std::string::npos) << target;
    EXPECT_EQ(target.find("ext"), std::string::npos) << target;
    if (request.method == "POST" && request.path.ends_with("/members/$ref")) ++adds;
  }
  // Carol, erin and frank. A fourth POST would mean that gina or a skipped member was sent as
  // well.
  EXPECT_EQ(adds, 3u);
}

// Covers two ways an addition can fall through: no domain pair to translate with, and a directory
// that refuses the request.
TEST_F(MemberRuleTest, WithoutDomainsNobodyIsLookedUpAndARefusedAddFails) {
  const auto carol = add_destination_user("carol@destination.example", "carol@destination.example");
  const auto source = member("carol@source.example", "carol@source.example");

  // Carol does exist at the destination, yet without domains she is skipped; her address is not
  // tried as it stands.
  EXPECT_EQ(add({source}, std::nullopt, {}),
            (std::vector<std::string>{
                "carol@source.example|Skipped|No destination domain is known from the mapping"}));
  EXPECT_TRUE(group_member_ids().empty());

  {
    // Puts carol in the fake's group behind the rule's back, so that the empty `existing` below is
    // false.
    auto guard = cloud.lock();
    cloud.destination().state<fake::GroupStore>().members[group_id].push_back(carol);
  }
  // Told wrongly that the group is empty, the add reaches the directory, which refuses it.
  const auto refused = add({source}, domains, {});
  ASSERT_EQ(refused.size(), 1u);
  // The refusal becomes a Failed outcome that keeps the status code and the directory's own
  // message, not a skip as for a member known beforehand.
  EXPECT_TRUE(refused[0].starts_with("carol@source.example|Failed|API Error 400")) << refused[0];
  EXPECT_NE(refused[0].find("already exist"), std::string::npos) << refused[0];
}

}  // namespace
}  // namespace halvora::testing
