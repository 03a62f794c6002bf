/*
 * Exercises the file helpers on real files in a temporary directory: the atomic write, the small
 * read, the check of a directory, the setting aside of a broken file and the creation of the data
 * directory. Most tests prepare their files with write_file_atomically and look at them with
 * read_small_file, so a fault in either shows up in several places.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "halvora/base/atomic_file.hpp"
#include "halvora/base/data_dir.hpp"
#include "temp_dir.hpp"

namespace halvora::base {
namespace {

TEST(WriteFileAtomically, ReplacesTheWholeFile) {
  testing::TempDir dir;
  const auto path = dir.path() / "reports.json";
  // The first text is the longer one, so writing over it in place without cutting it off would
  // leave a tail behind "second".
  ASSERT_TRUE(write_file_atomically(path, "first version, longer").has_value());
  ASSERT_TRUE(write_file_atomically(path, "second").has_value());
  EXPECT_EQ(read_small_file(path).value(), "second");
  // A single entry in the directory means that no temporary file was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileAtomically, AnAbandonedWriteLeavesTheOldFileWhole) {
  testing::TempDir dir;
  const auto path = dir.path() / "reports.json";
  ASSERT_TRUE(write_file_atomically(path, "[1,2,3]").has_value());
  // A callback that returns false abandons the write: the caller gets an error, the half-written
  // text is dropped and the old file stays.
  const auto result = write_file_atomically(path, [](std::ostream& out) {
    out << "[1,2";  // interrupted half-way
    return false;
  });
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(read_small_file(path).value(), "[1,2,3]");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileAtomically, TheFileIsTheOwnersAloneWhateverTheUmask) {
  testing::TempDir dir;
  const auto path = dir.path() / "reports.json";
  // With a mask of 0 nothing is filtered out, so the owner-only mode must come from the writer
  // itself. The mask belongs to the whole process and is put back before the first assertion,
  // which could leave the test early.
  const mode_t old_mask = ::umask(0);
  const auto written = write_file_atomically(path, "[]");
  ::umask(old_mask);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(DirectoryWriteProblem, NamesWhatStandsInTheWay) {
  testing::TempDir dir;
  EXPECT_EQ(directory_write_problem(dir.path()), std::nullopt);
  const auto file = dir.path() / "data";
  ASSERT_TRUE(write_file_atomically(file, "not a directory").has_value());
  EXPECT_EQ(directory_write_problem(file), file.string() + " is not a directory");
  EXPECT_EQ(read_small_file(dir.path()), std::nullopt);  // a directory is not read as a file
}

TEST(WriteFileAtomically, FailsInAMissingFolder) {
  testing::TempDir dir;
  EXPECT_FALSE(write_file_atomically(dir.path() / "no" / "file.json", "x").has_value());
}

TEST(SetAsideUnreadable, MovesTheFileAndKeepsItsBytes) {
  testing::TempDir dir;
  const auto path = dir.path() / "delta_tokens.json";
  ASSERT_TRUE(write_file_atomically(path, "{broken").has_value());
  // The time is passed in, which makes the name predictable: 1,700,000,000 seconds after the epoch
  // is the UTC stamp expected below.
  const auto moved = set_aside_unreadable(
      path, std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  ASSERT_TRUE(moved.has_value());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(moved->filename(), "delta_tokens.json.unreadable-20231114T221320Z");
  EXPECT_EQ(read_small_file(*moved).value(), "{broken");
}

TEST(CreateDataDir, NarrowsOnlyADirectoryOfThisUser) {
  testing::TempDir scratch;
  const auto dir = scratch.path() / "data";
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0755);
  if (::chown(dir.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs the right to give it away";
  ASSERT_TRUE(create_data_dir(dir).has_value());
  struct stat status {};
  ASSERT_EQ(::stat(dir.c_str(), &status), 0);
  // The mask 07777 drops the file type bits. The directory now belongs to another user, so the
  // call succeeds but must leave the mode at 0755.
  EXPECT_EQ(status.st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace halvora::base
