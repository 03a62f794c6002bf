/*
 * Checks how an element of the source is matched to one already at the destination, so that a
 * repeated run does not copy it twice. An index is built with a rule, filled with add() from the
 * destination's listing, asked with find() before a copy and told with remember() after it.
 * Depending on the rule a match comes from the name, its position among equal names, a stored id
 * map or a 409 answer. The last test covers the text for a listing that failed.
 */
#include "halvora/workloads/kit/destination_index.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "halvora/workloads/kit/not_listed.hpp"
#include "temp_dir.hpp"

namespace halvora::workloads::kit {
namespace {

using engine::SkipReason;

struct Listed {
  const char* id;
  const char* name;
};

// One element of each name and case, two of "Plan", in listing order.
const std::vector<Listed> k_plans = {{"d1", "Plan"}, {"d2", "plan"}, {"d3", "Plan"}};

// Adds the elements in the order given, which matters: the first of a name wins, and the n-th is
// counted from it.
DestinationIndex listed(MatchRule rule, MatchOptions options, const std::vector<Listed>& elements) {
  DestinationIndex index(rule, std::move(options));
  for (const auto& element : elements) index.add(element.id, element.name);
  return index;
}

TEST(DestinationIndex, NamesMatchByTheRuleAndItsCase) {
  struct Case {
    const char* rule_name;
    MatchRule rule;
    NameCase name_case;
    std::vector<std::pair<const char*, std::optional<std::string>>> lookups;  // in order
  };
  // Under the name rule each lookup of Plan gives d1, the first listed. Under the n-th rule
  // lookups use up the matches: exact Plan gives d1, then d3, then nothing, while plan has its own
  // count and gives d2. With case ignored all three share one count, so the fourth lookup finds
  // nothing.
  const Case cases[] = {
      {"one per name, exact",
       MatchRule::name,
       NameCase::exact,
       {{"Plan", "d1"}, {"Plan", "d1"}, {"plan", "d2"}, {"PLAN", std::nullopt}}},
      {"one per name, case ignored",
       MatchRule::name,
       NameCase::ascii_case_ignored,
       {{"PLAN", "d1"}, {"plan", "d1"}, {"Other", std::nullopt}}},
      {"n-th of a name, exact",
       MatchRule::nth_of_name,
       NameCase::exact,
       {{"Plan", "d1"}, {"Plan", "d3"}, {"Plan", std::nullopt}, {"plan", "d2"}}},
      {"n-th of a name, case ignored",
       MatchRule::nth_of_name,
       NameCase::ascii_case_ignored,
       {{"PLAN", "d1"}, {"plan", "d2"}, {"Plan", "d3"}, {"plan", std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule_name);
    // One index serves the whole row, because under the n-th rule a result depends on the lookups
    // before it.
    auto index = listed(c.rule, {.name_case = c.name_case}, k_plans);
    for (const auto& [name, expected] : c.lookups) {
      SCOPED_TRACE(name);
      const auto found = index.find({"source", std::string_view(name)});
      // Only the id is compared, with an absent match turned into nullopt, so that rows can expect
      // "not found".
      EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, expected);
      if (found) {
        EXPECT_EQ(found->reason, SkipReason::same_name);
      }
    }
  }
}

TEST(DestinationIndex, ACopyJustMadeIsFoundAsItsRuleSays) {
  struct Case {
    const char* rule_name;
    MatchRule rule;
    bool found_again;  // by a later source element of its id and name
  };
  // After the copy the same source element is looked up again. The n-th rule takes this for the
  // second Roadmap, and only one was made, so it finds nothing. The conflict rule does not look in
  // the index and leaves the finding to the service's refusal.
  const Case cases[] = {
      {"source-id mark", MatchRule::source_id_mark, true},
      {"one per name", MatchRule::name, true},
      {"n-th of a name: a second of the name is made", MatchRule::nth_of_name, false},
      {"409: the service finds it", MatchRule::conflict, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule_name);
    DestinationIndex index(c.rule);
    EXPECT_EQ(index.find({"s1", "Roadmap"}), std::nullopt);
    // The first find() must come before this: under the n-th rule it counts as the first Roadmap,
    // and the copy made for it takes that place.
    ASSERT_TRUE(index.remember({"s1", "Roadmap"}, "d1").has_value());
    const auto found = index.find({"s1", "Roadmap"});
    EXPECT_EQ(found.has_value(), c.found_again);
    if (found) {
      EXPECT_EQ(found->id, "d1");
    }
  }
}

// A stored map in memory that holds the copies of two source elements.
class StoredMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store.add(tenants, "kind", "s-kept", "d-kept").has_value());
    ASSERT_TRUE(store.add(tenants, "kind", "s-gone", "d-gone").has_value());
  }
  StoredCopies stored() { return StoredCopies(store, tenants, "kind"); }

  engine::IdMapStore store{std::nullopt};
  const engine::TenantPair tenants{"a", "b"};
};

TEST_F(StoredMapTest, ACopyItNamesCountsWhileTheDestinationListsIt) {
  DestinationIndex index(MatchRule::stored_map, {.stored = stored()});
  // These are added without a name, since the stored map matches by id alone.
  index.add("d-kept");
  index.add("d-other");
  const auto kept = index.find({"s-kept", "Name"});
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->id, "d-kept");
  EXPECT_EQ(kept->reason, SkipReason::copied_before);
  // The map names d-gone, but the destination no longer lists it, so the element counts as not
  // copied and may be made again.
  EXPECT_EQ(index.find({"s-gone", "Name"}), std::nullopt);
  EXPECT_EQ(index.find({"s-new", "Name"}), std::nullopt);
  // The new pair goes both into the store, for later runs, and into the index, where it is found
  // although d-new was not in the listing.
  ASSERT_TRUE(index.remember({"s-new", "Name"}, "d-new").has_value());
  EXPECT_EQ(store.find(tenants, "kind", "s-new"), "d-new");
  EXPECT_TRUE(index.find({"s-new", "Name"}).has_value());
}

// Objects found by name where they have one, and by the stored map where they have none.
TEST_F(StoredMapTest, ANameRuleTakesItForElementsWithoutAName) {
  DestinationIndex index(MatchRule::nth_of_name, {.stored = stored()});
  index.add("d-named", "Config");
  index.add("d-kept");
  EXPECT_EQ(index.find({"s-kept", std::nullopt})->id, "d-kept");
  EXPECT_EQ(index.find({"s-kept", "Other"}), std::nullopt);  // a named one is never by the map
  // The store maps s-kept to d-kept, yet the name decides here and gives d-named.
  EXPECT_EQ(index.find({"s-kept", "Config"})->id, "d-named");
  // A named copy is not written to the store, because a later run will find it by name; the same
  // ids without a name are written below.
  ASSERT_TRUE(index.remember({"s-made", "Config"}, "d-made").has_value());
  EXPECT_EQ(store.find(tenants, "kind", "s-made"), std::nullopt);
  ASSERT_TRUE(index.remember({"s-made", std::nullopt}, "d-made").has_value());
  EXPECT_EQ(store.find(tenants, "kind", "s-made"), "d-made");
}

TEST(DestinationIndex, AStoredMapThatCannotBeWrittenStillFindsTheCopyForTheRun) {
  testing::TempDir dir;
  // A directory in the place of the map file makes writing the file fail, while loading still
  // gives a usable store.
  std::filesystem::create_directory(dir.path() / engine::k_id_maps_file_name);
  auto store = engine::load_id_maps(dir.path());
  DestinationIndex index(MatchRule::stored_map,
                         {.stored = StoredCopies(*store, {"a", "b"}, "kind")});
  // The error tells only that the pair was not saved; the index keeps it in memory, so find()
  // below still gives d1.
  const auto kept = index.remember({"s1", "Item"}, "d1");
  ASSERT_FALSE(kept.has_value());
  // Finding the prefix at position 0 is a starts-with test; the text after it depends on the
  // error.
  EXPECT_EQ(
      not_remembered_text(kept.error()).rfind("Copied, but a later run may copy it again: ", 0),
      0U);
  EXPECT_EQ(index.find({"s1", "Item"})->id, "d1");
}

TEST(DestinationIndex, OnlyA409UnderTheConflictRuleIsAnElementFound) {
  const Error conflict(ErrorKind::refused, "API Error 409 Conflict", 409);
  const Error refused(ErrorKind::refused, "API Error 400 Bad Request", 400);
  const Error cut(ErrorKind::transport, "error sending request");
  EXPECT_EQ(DestinationIndex(MatchRule::conflict).found_by_refusal(conflict),
            SkipReason::same_name);
  // A refusal with another status and a failure without a status both stay errors.
  for (const auto* other : {&refused, &cut}) {
    EXPECT_EQ(DestinationIndex(MatchRule::conflict).found_by_refusal(*other), std::nullopt);
  }
  // Under a name rule even a 409 is a real failure, because there the index was meant to find the
  // element first.
  EXPECT_EQ(DestinationIndex(MatchRule::nth_of_name).found_by_refusal(conflict), std::nullopt);
}

TEST(DestinationIndex, AddressesAreFoundAsAddresses) {
  // One user may have several addresses, so u1 is added once for each. found_as replaces the usual
  // same_name reason.
  auto index =
      listed(MatchRule::name,
             {.name_case = NameCase::ascii_case_ignored, .found_as = SkipReason::same_address},
             {{"u1", "Carol@Source.example"}, {"u1", "carol@other.example"}});
  // The source id is empty because a name rule matches by the name alone.
  const auto found = index.find({"", "carol@source.EXAMPLE"});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->reason, SkipReason::same_address);
  EXPECT_EQ(index.ids_of("CAROL@other.example"), std::vector<std::string>{"u1"});
  // Unlike find(), ids_of() gives each id of the name in listing order. The default options
  // compare exactly, so d2, listed as plan, is left out.
  EXPECT_EQ(listed(MatchRule::name, {}, k_plans).ids_of("Plan"),
            (std::vector<std::string>{"d1", "d3"}));
}

TEST(NotListed, NamesWhatAndWhoseListingFailedOrKeepsTheErrorAlone) {
  const Error error(ErrorKind::refused, "API Error 403 Forbidden", 403);
  struct Case {
    ListedSide side;
    const char* what;
    const char* text;
  };
  // The side appears only when there is a name for what was listed; with an empty one the error
  // text stands alone.
  const Case cases[] = {
      {ListedSide::source, "the channels",
       "Could not list the channels at the source: API Error "
       "403 Forbidden"},
      {ListedSide::destination, "the channels",
       "Could not list the channels at the destination: API Error 403 Forbidden"},
      {ListedSide::source, "", "API Error 403 Forbidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(not_listed_text(c.side, c.what, error), c.text);
  }
}

}  // namespace
}  // namespace halvora::workloads::kit
