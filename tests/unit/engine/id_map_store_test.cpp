/*
 * Tests the store that remembers which destination id belongs to a source id, for each kind of
 * item and pair of tenants. Pairs are appended to id_maps.jsonl, one JSON object to a line, and a
 * later line overrides an earlier one for the same source. The tests load a second store from the
 * same directory to see what the next run would find. They also cover damaged lines, the older
 * list-item file and a path that cannot be written.
 */
#include "halvora/engine/id_map_store.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "halvora/base/atomic_file.hpp"
#include "temp_dir.hpp"

namespace halvora::engine {
namespace {

// Each test starts with its own directory and without a map file; tests that need old or damaged
// content write it before they load the store.
class IdMapStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "id_maps.jsonl"; }

  testing::TempDir dir;
  const TenantPair pair{"src-tenant", "dst-tenant"};
};

TEST_F(IdMapStoreTest, PairsAreAppendedOwnerOnlyAndFoundAgainByTheNextRun) {
  {
    auto store = load_id_maps(dir.path());
    EXPECT_EQ(store->find(pair, "plan", "s1"), std::nullopt);
    ASSERT_TRUE(store->add(pair, "plan", "s1", "d1").has_value());
    ASSERT_TRUE(store->add(pair, "plan", "s2", "d2").has_value());
    // Storing s1 again does not touch its first line: the file below has three lines, and the
    // lookup gives d3.
    ASSERT_TRUE(store->add(pair, "plan", "s1", "d3").has_value());
    EXPECT_EQ(store->find(pair, "plan", "s1"), "d3");
  }
  EXPECT_EQ(
      base::read_small_file(file()),
      R"({"kind":"plan","source_tenant":"src-tenant","dest_tenant":"dst-tenant","source_id":"s1","dest_id":"d1"}
{"kind":"plan","source_tenant":"src-tenant","dest_tenant":"dst-tenant","source_id":"s2","dest_id":"d2"}
{"kind":"plan","source_tenant":"src-tenant","dest_tenant":"dst-tenant","source_id":"s1","dest_id":"d3"}
)");
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The mask leaves the permission bits without the file type. Read and write for the owner is all
  // that may be set, since the file names tenants and their items.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto next = load_id_maps(dir.path());
  EXPECT_EQ(next->find(pair, "plan", "s1"), "d3");  // the later line wins
  EXPECT_EQ(next->find(pair, "plan", "s2"), "d2");
}

// Source and destination tenant are not interchangeable: the row with the two swapped must find
// nothing, just like a row with one foreign tenant.
TEST_F(IdMapStoreTest, AMapHoldsOnlyForItsKindAndTenantPair) {
  auto store = load_id_maps(dir.path());
  ASSERT_TRUE(store->add(pair, "plan", "s1", "d1").has_value());
  struct Case {
    TenantPair tenants;
    const char* kind;
  };
  const Case others[] = {
      {{"src-tenant", "other"}, "plan"},
      {{"other", "dst-tenant"}, "plan"},
      {{"dst-tenant", "src-tenant"}, "plan"},
      {pair, "list"},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(std::string(other.kind) + " " + other.tenants.source + ">" + other.tenants.dest);
    EXPECT_EQ(store->find(other.tenants, other.kind, "s1"), std::nullopt);
  }
}

TEST_F(IdMapStoreTest, LinesThatCannotBeReadArePassedOver) {
  {
    // The block closes the stream, so all the text is on disk before the store loads it. After one
    // good line come text that is not JSON, a missing dest_id, a dest_id that is a number, and a
    // line cut off without a newline.
    std::ofstream out(file());
    out << R"({"kind":"plan","source_tenant":"src-tenant","dest_tenant":"dst-tenant","source_id":"s1","dest_id":"d1"})"
        << "\nnot json\n"
        << R"({"kind":"plan","source_tenant":"src-tenant","dest_tenant":"dst-tenant","source_id":"s2"})"
        << "\n"
        << R"({"kind":"plan","source_tenant":"src-tenant","dest_tenant":"dst-tenant","source_id":"s3","dest_id":5})"
        << "\n"
        << R"({"kind":"plan","source_tenant":"src-tenant","dest_tenant":"dst-tenant","source_id":"s4","de)";
  }
  auto store = load_id_maps(dir.path());
  EXPECT_EQ(store->find(pair, "plan", "s1"), "d1");
  // Each damaged line costs its own pair and no more, and s1 from the same file is still found
  // above.
  for (const char* id : {"s2", "s3", "s4"}) EXPECT_EQ(store->find(pair, "plan", id), std::nullopt);
  // A new pair after a line cut short still stands on a line of its own.
  ASSERT_TRUE(store->add(pair, "plan", "s5", "d5").has_value());
  // A fresh store is asked, because the one that added the pair could answer from memory. Had s5
  // been joined to the cut line, neither would be readable here.
  EXPECT_EQ(load_id_maps(dir.path())->find(pair, "plan", "s5"), "d5");
}

// The list-item map of earlier versions has no tenant pair: its pairs hold for every pair, for
// their own kind alone, until a pair is stored for the tenant pair itself.
TEST_F(IdMapStoreTest, TheEarlierListItemMapHoldsForEveryPairOfItsKind) {
  // The unnamed stream is destroyed at the end of this statement, so the file is closed before the
  // load. Its second line has no "id" and must yield no pair.
  std::ofstream(dir.path() / k_list_items_file_name) << R"({"id":"d1","key":"k1"})"
                                                     << "\n"
                                                     << R"({"key":"k2"})"
                                                     << "\n";
  auto store = load_id_maps(dir.path());
  struct Case {
    TenantPair tenants;
    std::string_view kind;
    const char* source_id;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {pair, k_list_item_kind, "k1", "d1"},
      {{"other", "tenants"}, k_list_item_kind, "k1", "d1"},
      {pair, k_list_item_kind, "k2", std::nullopt},
      {pair, "plan", "k1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.source_id + " " + c.tenants.source);
    EXPECT_EQ(store->find(c.tenants, c.kind, c.source_id), c.found);
  }
  // The new pair is more specific than the old one and goes first for its own tenants: they now
  // get d9, while other tenants still get d1.
  ASSERT_TRUE(store->add(pair, k_list_item_kind, "k1", "d9").has_value());
  EXPECT_EQ(load_id_maps(dir.path())->find(pair, k_list_item_kind, "k1"), "d9");
  EXPECT_EQ(load_id_maps(dir.path())->find({"other", "tenants"}, k_list_item_kind, "k1"), "d1");
}

TEST_F(IdMapStoreTest, AFileThatCannotBeWrittenKeepsThePairForTheRun) {
  // Opening a directory for writing fails whatever the permissions are, so the test also works
  // when run as root.
  std::filesystem::create_directory(file());  // a folder where the file should be
  auto store = load_id_maps(dir.path());
  const auto added = store->add(pair, "plan", "s1", "d1");
  EXPECT_FALSE(added.has_value());
  // The failed add still updates the memory, so the current run can use the pair although the next
  // one will not find it.
  EXPECT_EQ(store->find(pair, "plan", "s1"), "d1");
}

}  // namespace
}  // namespace halvora::engine
