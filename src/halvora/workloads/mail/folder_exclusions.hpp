#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvora::workloads::mail {

// The folder names that `folderExclusions` leaves out, at every depth of the copy.
class FolderExclusions {
 public:
  // The text split at every comma; each piece trimmed of Unicode white space and lower-cased
  // (full Unicode lower-casing); empty pieces dropped.
  explicit FolderExclusions(std::string_view folder_exclusions);

  // Whether the folder name, lower-cased the same way but not trimmed, equals an entry.
  bool excludes(std::string_view folder_name) const;

 private:
  std::vector<std::string> m_entries;
};

}  // namespace halvora::workloads::mail
