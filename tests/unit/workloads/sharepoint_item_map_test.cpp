#include "halvora/workloads/sharepoint/item_map.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "halvora/base/atomic_file.hpp"
#include "temp_dir.hpp"

namespace halvora::workloads::sharepoint {
namespace {

const engine::TenantPair k_tenants{"src-tenant", "dst-tenant"};

TEST(ListItemCopies, CopiesOutliveTheRunThatMadeThemForTheirListPairAlone) {
  testing::TempDir dir;
  const ListPlaces places{"site-a", "list-1", "site-b", "list-9"};
  {
    auto store = engine::load_id_maps(dir.path());
    ASSERT_TRUE(list_item_copies(*store, k_tenants, places).remember("7", "41"));
  }
  auto reloaded = engine::load_id_maps(dir.path());
  EXPECT_EQ(list_item_copies(*reloaded, k_tenants, places).find("7"), "41");
  struct Case {
    const char* name;
    ListPlaces places;
  };
  const Case others[] = {
      {"another destination site", {"site-a", "list-1", "site-c", "list-9"}},
      {"another destination list", {"site-a", "list-1", "site-b", "list-8"}},
      {"another source list", {"site-a", "list-2", "site-b", "list-9"}},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.name);
    EXPECT_EQ(list_item_copies(*reloaded, k_tenants, other.places).find("7"), std::nullopt);
  }
}

// The file that earlier versions kept the list items in, each line as they wrote it (a run that
// stopped in the middle of its last line left it torn): its copies are found, whatever the
// tenant pair, and new ones go to the stored map, leaving the file as it was.
TEST(ListItemCopies, TheMapFileOfEarlierVersionsIsHonoured) {
  testing::TempDir dir;
  const auto earlier = dir.path() / engine::k_list_items_file_name;
  const std::string lines = R"({"id":"10","key":"[\"s\",\"l\",\"1\",\"d\",\"m\"]"})"
                            "\n"
                            R"({"id":"20","key":"[\"s\",\"l\",\"2\",\"d\",\"m\"]"})"
                            "\n"
                            R"({"key":)";
  std::ofstream(earlier) << lines;
  const ListPlaces places{"s", "l", "d", "m"};
  {
    auto store = engine::load_id_maps(dir.path());
    auto copies = list_item_copies(*store, {"any", "pair"}, places);
    EXPECT_EQ(copies.find("1"), "10");
    EXPECT_EQ(copies.find("2"), "20");
    EXPECT_EQ(copies.find("3"), std::nullopt);
    ASSERT_TRUE(copies.remember("3", "30"));
  }
  auto reloaded = engine::load_id_maps(dir.path());
  auto copies = list_item_copies(*reloaded, {"any", "pair"}, places);
  EXPECT_EQ(copies.find("1"), "10");
  EXPECT_EQ(copies.find("3"), "30");
  EXPECT_EQ(base::read_small_file(earlier), lines);
}

}  // namespace
}  // namespace halvora::workloads::sharepoint
