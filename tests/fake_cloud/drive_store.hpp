#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "blob.hpp"

namespace halvora::fake {

// What a drive item is. Notebooks (package) and shortcuts to items elsewhere (remote) are
// neither files nor folders, as in the real service.
enum class DriveItemKind { root, folder, file, package, remote };

// The time that items made by a test carry unless it gives one.
inline constexpr const char* k_default_modified = "2024-06-01T12:00:00Z";

struct DriveItem {
  std::string id;
  std::string drive;      // whose drive: a user id, "me", "group:{id}", "site:{id}", "drive:{id}"
  std::string parent_id;  // empty for a drive's root
  std::string name;
  DriveItemKind kind = DriveItemKind::file;
  std::optional<Blob> content;  // files only
  std::string last_modified;    // "YYYY-MM-DDTHH:MM:SSZ"
  std::uint64_t changed = 0;    // the store's change serial of its last change (delta)
  bool deleted = false;

  // The item as Graph shows it: facets by kind, "size" and "file.hashes.sha256Hash" for files,
  // "parentReference" with the parent's id, "deleted" for removed items.
  nlohmann::json to_json() const;
};

// The drive items of one tenant, of all its drives. Names compare without regard to ASCII case,
// as the service does. Every change takes the next change serial, which the delta listing reads;
// removed items stay as tombstones so that a later delta round can report them.
class DriveStore {
 public:
  // The root item of `drive`, made on first use.
  DriveItem& root(const std::string& drive);

  // `parent_id` "root" stands for the drive's root. Give the new item's id.
  std::string add_file(const std::string& drive, const std::string& parent_id,
                       const std::string& name, Blob content,
                       const std::string& last_modified = k_default_modified);
  std::string add_folder(const std::string& drive, const std::string& parent_id,
                         const std::string& name,
                         const std::string& last_modified = k_default_modified);
  std::string add_item(const std::string& drive, const std::string& parent_id,
                       const std::string& name, DriveItemKind kind,
                       const std::string& last_modified = k_default_modified);

  // Live items only; "root" is not an id here (use root()).
  DriveItem* find(const std::string& id);
  DriveItem* find_by_name(const std::string& drive, const std::string& parent_id,
                          const std::string& name);
  std::vector<const DriveItem*> children(const std::string& parent_id) const;

  // New content (a new version: same id, new change serial).
  void replace_content(const std::string& id, Blob content,
                       const std::string& last_modified = k_default_modified);
  void rename(const std::string& id, const std::string& name);
  // Removes the item and everything below it.
  void remove(const std::string& id);

  // The id that "root" names for `drive`, or `id` itself.
  std::string resolve(const std::string& drive, const std::string& id);

  std::uint64_t serial() const { return m_serial; }
  // The items of `drive` changed after `after` up to `upto`, tombstones included, with the
  // folders above each (as the service reports the parents of changes), oldest change first.
  // With `after` 0 (the first round): every live item, the root included.
  std::vector<const DriveItem*> changes(const std::string& drive, std::uint64_t after,
                                        std::uint64_t upto) const;

  // Every live item of `drive` below its root, by path ("folder/sub/file.txt").
  std::map<std::string, const DriveItem*> tree(const std::string& drive) const;

 private:
  DriveItem& insert(DriveItem item);
  void touch(DriveItem& item) { item.changed = ++m_serial; }

  std::map<std::string, DriveItem> m_items;
  std::map<std::string, std::vector<std::string>> m_children;  // parent id -> ids, oldest first
  std::map<std::string, std::string> m_roots;                  // drive -> root item id
  std::uint64_t m_next_id = 1;
  std::uint64_t m_serial = 0;
};

}  // namespace halvora::fake
