/*
 * Turns a comma-separated setting into lower-cased names and tests folder names against them.
 */
#include "halvora/workloads/mail/folder_exclusions.hpp"

#include <algorithm>

#include "halvora/base/unicode_text.hpp"

namespace halvora::workloads::mail {

FolderExclusions::FolderExclusions(std::string_view folder_exclusions) {
  for (const auto piece : base::split_trimmed(folder_exclusions, ',')) {
    // " Drafts, ,Archive" gives "drafts" and "archive".
    if (!piece.empty()) m_entries.push_back(base::unicode_lower(piece));
  }
}

bool FolderExclusions::excludes(std::string_view folder_name) const {
  // Whole names are compared: "archive" does not exclude "Archive 2020".
  return std::ranges::find(m_entries, base::unicode_lower(folder_name)) != m_entries.end();
}

}  // namespace halvora::workloads::mail
