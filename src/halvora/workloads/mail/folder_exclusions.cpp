#include "halvora/workloads/mail/folder_exclusions.hpp"

#include <algorithm>

#include "halvora/base/unicode_text.hpp"

namespace halvora::workloads::mail {

FolderExclusions::FolderExclusions(std::string_view folder_exclusions) {
  std::size_t start = 0;
  while (start <= folder_exclusions.size()) {
    auto comma = folder_exclusions.find(',', start);
    if (comma == std::string_view::npos) comma = folder_exclusions.size();
    const auto piece = base::trim_unicode_space(folder_exclusions.substr(start, comma - start));
    if (!piece.empty()) m_entries.push_back(base::unicode_lower(piece));
    start = comma + 1;
  }
}

bool FolderExclusions::excludes(std::string_view folder_name) const {
  return std::ranges::find(m_entries, base::unicode_lower(folder_name)) != m_entries.end();
}

}  // namespace halvora::workloads::mail
