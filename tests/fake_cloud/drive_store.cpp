/*
 * Holds a tenant's drive items in one map by id, beside an index from parent id to child ids and
 * one from drive to root id. A new item goes through insert, which numbers it, stamps it with the
 * next change serial and links it under its parent. Removal sets a flag and leaves the item in
 * both the map and the index, so each lookup has to filter on that flag. The changes listing
 * compares the stamped serials with a window and is the one that reports removed items. References
 * between items are ids, which tree turns into paths when asked.
 */
#include "drive_store.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "halvora/base/ascii.hpp"

namespace halvora::fake {

namespace {

std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return text;
}

}  // namespace

nlohmann::json DriveItem::to_json() const {
  nlohmann::json item = {{"id", id},
                         {"name", name},
                         {"lastModifiedDateTime", last_modified},
                         {"createdDateTime", last_modified}};
  // A root has no parent id, so it gets no parentReference.
  if (!parent_id.empty()) item["parentReference"] = {{"id", parent_id}, {"driveId", drive}};
  switch (kind) {
    case DriveItemKind::root:
      item["root"] = nlohmann::json::object();
      item["folder"] = nlohmann::json::object();
      break;
    case DriveItemKind::folder:
      item["folder"] = nlohmann::json::object();
      break;
    case DriveItemKind::file:
      // A file must have its content by now, because the optional is read without a test; add_file
      // fills it before it gives out the id.
      item["size"] = content->size();
      item["file"] = {{"mimeType", "application/octet-stream"},
                      {"hashes", {{"sha256Hash", upper(content->digest())}}}};
      break;
    case DriveItemKind::package:
      item["package"] = {{"type", "oneNote"}};
      break;
    case DriveItemKind::remote:
      item["remoteItem"] = {{"id", "remote-" + id}, {"parentReference", {{"driveId", "other"}}}};
      break;
  }
  if (deleted) item["deleted"] = {{"state", "deleted"}};
  return item;
}

DriveItem& DriveStore::root(const std::string& drive) {
  if (const auto it = m_roots.find(drive); it != m_roots.end()) return m_items.at(it->second);
  DriveItem item;
  item.drive = drive;
  item.name = "root";
  item.kind = DriveItemKind::root;
  item.last_modified = k_default_modified;
  auto& stored = insert(std::move(item));
  m_roots[drive] = stored.id;
  return stored;
}

std::string DriveStore::resolve(const std::string& drive, const std::string& id) {
  // Asking for "root" of a drive not used before creates the root, which takes an id and a change
  // serial.
  return id == "root" ? root(drive).id : id;
}

DriveItem& DriveStore::insert(DriveItem item) {
  char id[32];
  std::snprintf(id, sizeof id, "item-%06llu", static_cast<unsigned long long>(m_next_id++));
  item.id = id;
  touch(item);
  if (!item.parent_id.empty()) m_children[item.parent_id].push_back(item.id);
  // The key is built before the item is moved from, as a pair constructs its first member first.
  // Map nodes stay put, so references given out survive later insertions.
  return m_items.emplace(item.id, std::move(item)).first->second;
}

std::string DriveStore::add_file(const std::string& drive, const std::string& parent_id,
                                 const std::string& name, Blob content,
                                 const std::string& last_modified) {
  const auto id = add_item(drive, parent_id, name, DriveItemKind::file, last_modified);
  m_items.at(id).content = std::move(content);
  return id;
}

std::string DriveStore::add_folder(const std::string& drive, const std::string& parent_id,
                                   const std::string& name, const std::string& last_modified) {
  return add_item(drive, parent_id, name, DriveItemKind::folder, last_modified);
}

std::string DriveStore::add_item(const std::string& drive, const std::string& parent_id,
                                 const std::string& name, DriveItemKind kind,
                                 const std::string& last_modified) {
  DriveItem item;
  item.drive = drive;
  // The parent must be in the store: changes() looks up the folders above a live item with at(),
  // which throws for an unknown id.
  item.parent_id = resolve(drive, parent_id);
  item.name = name;
  item.kind = kind;
  item.last_modified = last_modified;
  return insert(std::move(item)).id;
}

DriveItem* DriveStore::find(const std::string& id) {
  const auto it = m_items.find(id);
  return it == m_items.end() || it->second.deleted ? nullptr : &it->second;
}

DriveItem* DriveStore::find_by_name(const std::string& drive, const std::string& parent_id,
                                    const std::string& name) {
  const auto children = m_children.find(resolve(drive, parent_id));
  if (children == m_children.end()) return nullptr;
  for (const auto& id : children->second) {
    auto& item = m_items.at(id);
    // Passing over removed items frees their names for new ones.
    if (!item.deleted && base::equals_ignoring_case(item.name, name)) return &item;
  }
  return nullptr;
}

std::vector<const DriveItem*> DriveStore::children(const std::string& parent_id) const {
  std::vector<const DriveItem*> found;
  const auto children = m_children.find(parent_id);
  if (children == m_children.end()) return found;
  for (const auto& id : children->second) {
    const auto& item = m_items.at(id);
    if (!item.deleted) found.push_back(&item);
  }
  return found;
}

void DriveStore::replace_content(const std::string& id, Blob content,
                                 const std::string& last_modified) {
  auto& item = m_items.at(id);
  item.content = std::move(content);
  item.last_modified = last_modified;
  touch(item);
}

void DriveStore::rename(const std::string& id, const std::string& name) {
  auto& item = m_items.at(id);
  item.name = name;
  // Items below a renamed folder keep their serials; their paths follow by themselves, as tree()
  // builds them from current names.
  touch(item);
}

void DriveStore::remove(const std::string& id) {
  std::vector<std::string> pending{id};
  while (!pending.empty()) {
    const auto next = pending.back();
    pending.pop_back();
    // The live children are queued before their parent is marked. Each item takes a serial of its
    // own, so a folder with two files uses three.
    for (const auto* child : children(next)) pending.push_back(child->id);
    auto& item = m_items.at(next);
    item.deleted = true;
    touch(item);
  }
}

std::vector<const DriveItem*> DriveStore::changes(const std::string& drive, std::uint64_t after,
                                                  std::uint64_t upto) const {
  std::set<std::string> ids;
  for (const auto& [id, item] : m_items) {
    if (item.drive != drive || item.changed > upto) continue;
    // With after 5 and upto 8, serials 6 to 8 pass. From 0, removed items are left out, since the
    // client has not heard of them.
    if (after == 0 ? item.deleted : item.changed <= after) continue;
    ids.insert(id);
    if (item.deleted) continue;
    // Folders above are added even when their own serials lie outside the window; the set keeps
    // each once.
    for (auto parent = item.parent_id; !parent.empty();) {
      const auto& above = m_items.at(parent);
      ids.insert(parent);
      parent = above.parent_id;
    }
  }
  std::vector<const DriveItem*> found;
  for (const auto& id : ids) found.push_back(&m_items.at(id));
  std::ranges::stable_sort(found, {}, &DriveItem::changed);
  return found;
}

std::map<std::string, const DriveItem*> DriveStore::tree(const std::string& drive) const {
  std::map<std::string, const DriveItem*> paths;
  const auto root_it = m_roots.find(drive);
  if (root_it == m_roots.end()) return paths;
  std::vector<std::pair<std::string, std::string>> pending{{root_it->second, ""}};
  while (!pending.empty()) {
    const auto [id, prefix] = pending.back();
    pending.pop_back();
    for (const auto* child : children(id)) {
      const auto path = prefix + child->name;
      // Paths are compared exactly, so live siblings whose names differ in case alone do not
      // throw.
      if (!paths.emplace(path, child).second) throw std::logic_error("two items at " + path);
      pending.emplace_back(child->id, path + "/");
    }
  }
  return paths;
}

}  // namespace halvora::fake
