/*
 * Tests the store that keeps delta links and the list of incomplete copies in delta_tokens.json.
 * Changes are written to the file as they are made, while lookups are answered from what the store
 * holds in memory. Loading a second store from the same directory stands for the next run, which
 * is how the tests tell saved state from remembered state. The expected file texts are exact, so a
 * change of layout, order or indentation fails here.
 */
#include "halvora/engine/delta_store.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fake_clock.hpp"
#include "halvora/base/atomic_file.hpp"
#include "temp_dir.hpp"

namespace halvora::engine {
namespace {

// Gives each test a directory and a clock of its own. GoogleTest builds a new fixture object for
// each test, so no file is carried from one test to the next.
class DeltaStoreTest : public ::testing::Test {
 protected:
  // Each call reads the directory again and returns a separate store, so a second call sees only
  // what reached the disk.
  std::unique_ptr<DeltaStore> load() { return load_delta_tokens(dir.path(), clock); }
  std::filesystem::path file() const { return dir.path() / "delta_tokens.json"; }
  // The placeholder makes a file that could not be read differ from an empty one in a failure
  // message.
  std::string file_text() const { return base::read_small_file(file()).value_or("<none>"); }

  testing::TempDir dir;
  testing::FakeClock clock;
};

TEST_F(DeltaStoreTest, TheFirstSaveCreatesTheFileInItsLayout) {
  auto store = load();
  EXPECT_EQ(store->get_delta_link("k"), std::nullopt);
  // Loading and looking up must leave the directory untouched; the file first appears with a save.
  EXPECT_FALSE(std::filesystem::exists(file()));

  ASSERT_TRUE(store->save_delta_link("drive_x", "https://graph/delta?token=\"1\"").has_value());
  // The quotes inside the link are escaped in the file and come back unescaped from the lookup
  // below. The text has no newline at its end.
  EXPECT_EQ(file_text(),
            "{\n  \"tokens\": {\n    \"drive_x\": \"https://graph/delta?token=\\\"1\\\"\"\n  }\n}");
  EXPECT_EQ(store->get_delta_link("drive_x"), "https://graph/delta?token=\"1\"");
}

// The inner block destroys the first store before the second is loaded, so the later checks rest
// on the file alone. Dropping a key that was never stored counts as success, so callers need not
// look it up first.
TEST_F(DeltaStoreTest, SaveReplacesDropForgetsAndTheNextRunSeesBoth) {
  {
    auto store = load();
    ASSERT_TRUE(store->save_delta_link("a", "link-1").has_value());
    ASSERT_TRUE(store->save_delta_link("b", "link-b").has_value());
    ASSERT_TRUE(store->save_delta_link("a", "link-2").has_value());
    ASSERT_TRUE(store->drop_delta_link("b").has_value());
    ASSERT_TRUE(store->drop_delta_link("never stored").has_value());
    EXPECT_EQ(store->get_delta_link("b"), std::nullopt);
  }
  auto next_run = load();
  EXPECT_EQ(next_run->get_delta_link("a"), "link-2");
  EXPECT_EQ(next_run->get_delta_link("b"), std::nullopt);
  EXPECT_EQ(file_text(), "{\n  \"tokens\": {\n    \"a\": \"link-2\"\n  }\n}");
}

// A save writes the file anew from what the store read, and "other" is not part of that. The entry
// "k" was loaded, so it survives beside the new "k2".
TEST_F(DeltaStoreTest, OtherMembersOfTheFileAreIgnoredAndDropped) {
  ASSERT_TRUE(
      base::write_file_atomically(file(), R"({"other":[1],"tokens":{"k":"v"}})").has_value());
  auto store = load();
  EXPECT_EQ(store->get_delta_link("k"), "v");
  ASSERT_TRUE(store->save_delta_link("k2", "v2").has_value());
  EXPECT_EQ(file_text(), "{\n  \"tokens\": {\n    \"k\": \"v\",\n    \"k2\": \"v2\"\n  }\n}");
}

TEST_F(DeltaStoreTest, AnUnreadableFileIsSetAsideNotOverwritten) {
  // Each of these fails the file as a whole, even where one entry is sound: in the row with "b":5,
  // the good link "a" is not used either. The same holds when the links are fine but the list of
  // incomplete copies has the wrong shape, or when a link is not valid UTF-8.
  const char* const cases[] = {
      "{broken",
      "",
      "[]",
      R"({"other":{}})",
      R"({"tokens":[]})",
      R"({"tokens":{"a":"1","b":5}})",
      R"({"tokens":{"a":"1"},"incomplete_copies":[]})",
      R"({"tokens":{"a":"1"},"incomplete_copies":{"f":"m1"}})",
      R"({"tokens":{"a":"1"},"incomplete_copies":{"f":[1]}})",
      "{\"tokens\":{\"a\":\"\xFF\"}}",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // Every case needs its own directory: the clock is fixed, so all cases set their file aside
    // under the same name.
    testing::TempDir run_dir;
    const auto path = run_dir.path() / "delta_tokens.json";
    ASSERT_TRUE(base::write_file_atomically(path, text).has_value());
    auto store = load_delta_tokens(run_dir.path(), clock);
    EXPECT_EQ(store->get_delta_link("a"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The suffix is the time of the fake clock in UTC, and the content must be kept byte for byte,
    // including the empty file.
    EXPECT_EQ(
        base::read_small_file(run_dir.path() / "delta_tokens.json.unreadable-20231114T221320Z"),
        text);
    // Once the old file has been moved away, the store has to be usable at once, with nothing of
    // the old content in the new file.
    ASSERT_TRUE(store->save_delta_link("a", "new").has_value());
    EXPECT_EQ(load_delta_tokens(run_dir.path(), clock)->get_delta_link("a"), "new");
  }
}

// The directory does not exist and the save does not create it, so the write fails. The link is
// still kept in memory: the error tells the caller that the next run will not have it.
TEST_F(DeltaStoreTest, AFailedWriteKeepsTheLinkForTheRun) {
  auto store = load_delta_tokens(dir.path() / "missing", clock);
  EXPECT_FALSE(store->save_delta_link("k", "v").has_value());
  EXPECT_EQ(store->get_delta_link("k"), "v");
}

TEST_F(DeltaStoreTest, WithoutADataDirectoryTheFileIsInTheWorkingDirectory) {
  // The path is relative, so it follows the working directory of the process.
  EXPECT_EQ(load_delta_tokens(std::nullopt, clock)->path(), "delta_tokens.json");
}

TEST_F(DeltaStoreTest, LinksSavedFromManyThreadsAllReachTheFile) {
  auto store = load();
  {
    // The vector ends with this block, and a std::jthread joins when it is destroyed. All 60 saves
    // are therefore finished before the file is loaded below.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 6; ++t) {
      // The thread number is copied, since the loop changes it while the thread may still be
      // running; the store is shared by reference on purpose.
      threads.emplace_back([&, t] {
        for (int i = 0; i < 10; ++i) {
          const auto key = std::to_string(t) + "-" + std::to_string(i);
          EXPECT_TRUE(store->save_delta_link(key, "link " + key).has_value());
        }
      });
    }
  }
  auto next_run = load();
  for (int t = 0; t < 6; ++t) {
    for (int i = 0; i < 10; ++i) {
      const auto key = std::to_string(t) + "-" + std::to_string(i);
      EXPECT_EQ(next_run->get_delta_link(key), "link " + key);
    }
  }
}

// A link marks progress for one source, one destination and one window, so a change in any of them
// has to give another key. Otherwise a run to "dest-b" would resume from where the run to "dest-a"
// stopped. An empty window adds no suffix, and a set one adds "_window_" and its text.
TEST(DeltaKey, NamesTheSourceTheDestinationAndTheWindow) {
  const auto to_first = delta_key(DeltaCollection::mail_messages, "https://graph/v1.0/users/src",
                                  "folder-1", "dest-a", "");
  EXPECT_EQ(to_first, "mail_msg_https://graph/v1.0/users/src_folder-1_to_dest-a");
  EXPECT_NE(to_first, delta_key(DeltaCollection::mail_messages, "https://graph/v1.0/users/src",
                                "folder-1", "dest-b", ""));
  EXPECT_EQ(delta_key(DeltaCollection::drive_items, "https://graph/v1.0/me/drive", "root", "d", ""),
            "drive_https://graph/v1.0/me/drive_root_to_d");
  EXPECT_EQ(delta_key(DeltaCollection::drive_items, "https://graph/v1.0/me/drive", "root", "d",
                      "2024-01-01.."),
            "drive_https://graph/v1.0/me/drive_root_to_d_window_2024-01-01..");
}

TEST_F(DeltaStoreTest, IncompleteCopiesAreKeptBesideTheLinksUntilForgotten) {
  {
    auto store = load();
    ASSERT_TRUE(store->save_delta_link("k", "v").has_value());
    // The items are marked out of order and one of them twice. The file and the next run both show
    // them sorted and once each: m2, m1, m1 gives m1, m2.
    ASSERT_TRUE(store->mark_incomplete("folder-a", "m2").has_value());
    ASSERT_TRUE(store->mark_incomplete("folder-a", "m1").has_value());
    ASSERT_TRUE(store->mark_incomplete("folder-a", "m1").has_value());
    ASSERT_TRUE(store->mark_incomplete("folder-b", "m3").has_value());
  }
  EXPECT_EQ(file_text(),
            "{\n  \"incomplete_copies\": {\n    \"folder-a\": [\n      \"m1\",\n      \"m2\"\n"
            "    ],\n    \"folder-b\": [\n      \"m3\"\n    ]\n  },\n  \"tokens\": {\n    \"k\": "
            "\"v\"\n  }\n}");
  auto next_run = load();
  EXPECT_EQ(next_run->get_delta_link("k"), "v");
  EXPECT_EQ(next_run->incomplete_copies("folder-a"), (std::vector<std::string>{"m1", "m2"}));
  // An unknown folder gives an empty list rather than an error.
  EXPECT_EQ(next_run->incomplete_copies("folder-c"), std::vector<std::string>());
  // Forgetting the last item of a folder removes the folder, and forgetting the last folder
  // removes the whole member from the file. Forgetting an item that was never marked succeeds.
  ASSERT_TRUE(next_run->forget_incomplete("folder-a", "m1").has_value());
  ASSERT_TRUE(next_run->forget_incomplete("folder-a", "m2").has_value());
  ASSERT_TRUE(next_run->forget_incomplete("folder-b", "m3").has_value());
  ASSERT_TRUE(next_run->forget_incomplete("folder-b", "never marked").has_value());
  // Nothing incomplete: the file is in the layout that holds only links.
  EXPECT_EQ(file_text(), "{\n  \"tokens\": {\n    \"k\": \"v\"\n  }\n}");
}

// A missing list of incomplete copies is accepted, unlike one of the wrong shape, for which the
// whole file is set aside.
TEST_F(DeltaStoreTest, AFileOfAnEarlierVersionLoadsWithNothingIncomplete) {
  ASSERT_TRUE(
      base::write_file_atomically(
          file(), "{\n  \"tokens\": {\n    \"mail_msg_a_b_to_c\": \"https://graph/delta\"\n  }\n}")
          .has_value());
  auto store = load();
  EXPECT_EQ(store->get_delta_link("mail_msg_a_b_to_c"), "https://graph/delta");
  EXPECT_EQ(store->incomplete_copies("mail_msg_a_b_to_c"), std::vector<std::string>());
}

}  // namespace
}  // namespace halvora::engine
