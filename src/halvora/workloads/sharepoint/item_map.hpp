#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "halvora/base/result.hpp"

namespace halvora::workloads::sharepoint {

// Which destination list item each source list item was copied to, kept in a file beside the
// delta links so that a second run adds no item twice. One JSON line per copy is appended as the
// copy is made, so a run that stops halfway keeps what it copied; a torn last line is ignored.
class ItemMap {
 public:
  inline static constexpr const char* k_file_name = "sharepoint_list_items.jsonl";

  // The map of the file in `dir`; a missing file is an empty map.
  explicit ItemMap(const std::filesystem::path& dir);

  // The key of one source item copied into one destination list.
  static std::string key(const std::string& source_site, const std::string& source_list,
                         const std::string& source_item, const std::string& dest_site,
                         const std::string& dest_list);

  std::optional<std::string> find(const std::string& key) const;
  // Remembers the copy and appends it to the file; an error when the file cannot be written
  // (the copy is still remembered for the rest of the run).
  Status record(const std::string& key, const std::string& dest_item);

 private:
  std::filesystem::path m_file;
  mutable std::mutex m_mutex;
  std::map<std::string, std::string, std::less<>> m_copies;
  bool m_torn_tail = false;  // the file ends inside a line: the next copy starts a new one
};

}  // namespace halvora::workloads::sharepoint
