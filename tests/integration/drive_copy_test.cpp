// The OneDrive workload and its drive copy against the fake cloud: the destination drive is
// compared with the source drive, byte for byte, after each run.
#include <gtest/gtest.h>

#include <algorithm>

#include "workload_fixture.hpp"
#include "halvora/workloads/drive/onedrive.hpp"

namespace halvora::testing {
namespace {

using fake::Blob;
using fake::DriveItemKind;
using fake::Fault;

const engine::WorkloadHandler k_onedrive = [](engine::WorkloadCall& call) {
  return workloads::drive::migrate_onedrive(call);
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::ranges::find(lines, line) != lines.end();
}

std::size_t count_with(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(std::ranges::count_if(
      lines, [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

class DriveCopyTest : public WorkloadTest {
 protected:
  // The source's files and folders: what a copy must reproduce.
  std::map<std::string, std::string> source_tree() {
    auto tree = drive_tree(cloud.source(), "alice");
    std::erase_if(tree, [](const auto& entry) { return entry.second == "other"; });
    return tree;
  }
  std::map<std::string, std::string> destination_tree() {
    return drive_tree(cloud.destination(), "bob");
  }
};

TEST_F(DriveCopyTest, CopiesTheTreeByteForByteAndASecondRunAddsNothing) {
  std::string small_id;
  std::string large_id;
  {
    auto guard = cloud.lock();
    auto& drive = source_drive();
    drive.add_file("alice", "root", "empty.txt", Blob::bytes(""));
    drive.add_file("alice", "root", "it's \"quoted\" #1.txt", Blob::bytes("quoted"));
    drive.add_file("alice", "root", "100% done?.txt", Blob::bytes("percent"));
    small_id = drive.add_file("alice", "root", "simple-limit.bin", Blob::generated(3'145'728, 1));
    const auto reports = drive.add_folder("alice", "root", "Reports #1 & 100%");
    drive.add_file("alice", reports, "exact-chunk.bin", Blob::generated(3'276'800, 2));
    large_id = drive.add_file("alice", reports, "chunk-plus-one.bin", Blob::generated(3'276'801, 3));
    const auto nested = drive.add_folder("alice", reports, "Ünïcödé 日本 ?x");
    drive.add_file("alice", nested, "naïve résumé.txt", Blob::bytes("résumé"));
    drive.add_file("alice", nested, "big.bin", Blob::generated(50'000'000, 4));
    drive.add_folder("alice", nested, "empty folder");
    drive.add_item("alice", "root", "Notebook", DriveItemKind::package);
    drive.add_item("alice", reports, "Shortcut", DriveItemKind::remote);
  }

  const auto first = run(k_onedrive, config());
  EXPECT_EQ(destination_tree(), source_tree());
  const auto log = lines(first.report_ids[0]);
  EXPECT_EQ(count_with(log, "|Migrated|"), 8u + 3u);
  EXPECT_TRUE(contains(log, "Folder|Ünïcödé 日本 ?x|Migrated|"));
  EXPECT_TRUE(contains(log, "File|big.bin|Migrated|"));
  EXPECT_TRUE(contains(log, "Item|Notebook|Skipped|Not copied: a package such as a OneNote notebook"));
  EXPECT_TRUE(contains(log, "Item|Shortcut|Skipped|Not copied: a shortcut to an item in another drive"));
  EXPECT_EQ(count_with(log, "|Failed|"), 0u) << ::testing::PrintToString(log);

  const auto progress = progress_events();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress[0]["status"], "Starting OneDrive Migration");
  EXPECT_EQ(std::ranges::count_if(progress, [](const nlohmann::json& e) {
              return e["status"] == "Copying Data";
            }),
            8);
  // Small files by one PUT with its length; large ones through sessions.
  const auto puts = cloud.log().matching("graph", "PUT", ".*:/content");
  EXPECT_EQ(puts.size(), 5u);
  for (const auto& put : puts) EXPECT_TRUE(put.header("Content-Length").has_value()) << put.path;
  EXPECT_EQ(cloud.log().count("graph", "POST", ".*createUploadSession"), 3u);
  expect_no_leaks();

  // Second run: the same small and large file change content but not size; the rest is there.
  {
    auto guard = cloud.lock();
    source_drive().replace_content(small_id, Blob::generated(3'145'728, 11));
    source_drive().replace_content(large_id, Blob::generated(3'276'801, 13));
  }
  cloud.log().clear();
  const auto second = run(k_onedrive, config());
  EXPECT_EQ(destination_tree(), source_tree());
  const auto again = lines(second.report_ids[0]);
  EXPECT_TRUE(contains(again, "File|simple-limit.bin|Migrated|"));
  EXPECT_TRUE(contains(again, "File|chunk-plus-one.bin|Migrated|"));
  EXPECT_EQ(count_with(again, "|Failed|"), 0u);
  EXPECT_EQ(count_with(again, "Already at the destination with the same content"), 6u);
  EXPECT_EQ(cloud.log().count("graph", "PUT", ".*:/content"), 1u);
  EXPECT_EQ(cloud.log().count("graph", "POST", ".*createUploadSession"), 1u);
  expect_no_leaks();
}

}  // namespace
}  // namespace halvora::testing
