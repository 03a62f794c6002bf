/*
 * Checks that a comma-separated list of exclusions is cut into trimmed pieces, and that a folder
 * is excluded when its whole name equals a piece, ignoring case.
 */
#include <gtest/gtest.h>

#include "halvora/workloads/mail/folder_exclusions.hpp"

namespace halvora::workloads::mail {
namespace {

TEST(FolderExclusions, TrimmedLowerCasedPiecesMatchWholeNames) {
  struct Case {
    const char* exclusions;
    const char* folder;
    bool excluded;
  };
  // Only the ends of pieces are trimmed: " Inbox" as a folder keeps its space, and two inner
  // spaces differ from one. Empty pieces do not exclude an empty name. Lower-casing "İ" leaves a
  // combining dot, so plain "istanbul" differs.
  const Case cases[] = {
      {" Junk Email ,DELETED items,,", "Junk Email", true},
      {" Junk Email ,DELETED items,,", "Deleted Items", true},
      {" Junk Email ,DELETED items,,", "JUNK EMAIL", true},
      {" Junk Email ,DELETED items,,", "Inbox", false},
      {"junk  email", "Junk Email", false},
      {"inbox", " Inbox", false},
      {"Junk", "Junk Email", false},
      {"", "Inbox", false},
      {" , ,", "", false},
      {"unknown", "Unknown", true},
      // Unicode white space around a piece, and letters beyond ASCII.
      {"\u00a0Posteingang\u3000,\tÄrger\n", "POSTEINGANG", true},
      {"\u00a0Posteingang\u3000,\tÄrger\n", "ärger", true},
      {"ΟΔΌΣ", "οδός", true},
      {"İstanbul", "i\u0307stanbul", true},
      {"İstanbul", "istanbul", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.exclusions) + " / " + c.folder);
    EXPECT_EQ(FolderExclusions(c.exclusions).excludes(c.folder), c.excluded);
  }
}

}  // namespace
}  // namespace halvora::workloads::mail
