#include <gtest/gtest.h>

#include <fstream>

#include "halvora/workloads/sharepoint/item_map.hpp"
#include "temp_dir.hpp"

namespace halvora::workloads::sharepoint {
namespace {

TEST(ItemMap, CopiesOutliveTheRunThatMadeThem) {
  testing::TempDir dir;
  const auto first = ItemMap::key("site-a", "list-1", "7", "site-b", "list-9");
  const auto other_destination = ItemMap::key("site-a", "list-1", "7", "site-c", "list-9");
  ASSERT_TRUE(ItemMap(dir.path()).record(first, "41"));
  const ItemMap reloaded(dir.path());
  EXPECT_EQ(reloaded.find(first), "41");
  EXPECT_EQ(reloaded.find(other_destination), std::nullopt);
}

// A run that stopped in the middle of a line leaves it torn: the line is ignored, and the next
// copy starts a line of its own instead of being glued to it.
TEST(ItemMap, ATornLastLineCostsOnlyItself) {
  testing::TempDir dir;
  const auto kept = ItemMap::key("s", "l", "1", "d", "m");
  const auto torn = ItemMap::key("s", "l", "2", "d", "m");
  const auto next = ItemMap::key("s", "l", "3", "d", "m");
  {
    ItemMap map(dir.path());
    ASSERT_TRUE(map.record(kept, "10"));
  }
  std::ofstream(dir.path() / ItemMap::k_file_name, std::ios::app) << R"({"key":)";
  {
    ItemMap map(dir.path());
    EXPECT_EQ(map.find(kept), "10");
    EXPECT_EQ(map.find(torn), std::nullopt);
    ASSERT_TRUE(map.record(next, "30"));
  }
  const ItemMap reloaded(dir.path());
  EXPECT_EQ(reloaded.find(kept), "10");
  EXPECT_EQ(reloaded.find(next), "30");
}

}  // namespace
}  // namespace halvora::workloads::sharepoint
