#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "halvora/base/result.hpp"

namespace halvora::engine {

inline constexpr const char* k_id_maps_file_name = "id_maps.jsonl";

// SharePoint list items, whose map earlier versions kept alone in sharepoint_list_items.jsonl:
// {"key": ..., "id": ...} lines without a tenant pair. That file is still read, never written;
// its pairs are of this kind and hold for any tenant pair (each key names both sites).
inline constexpr const char* k_list_items_file_name = "sharepoint_list_items.jsonl";
inline constexpr std::string_view k_list_item_kind = "sharepoint list item";

// The two tenants of a run, by tenant id: a map made between one pair says nothing of another.
struct TenantPair {
  std::string source;
  std::string dest;
};

// Which destination object each copied source object became, per kind of object ("plan",
// "list") and tenant pair, for objects whose copies cannot carry their source's id: the one
// stored map of the application. Kept in id_maps.jsonl in the data directory: one JSON object
// per line, only ever appended, readable by its owner only (0600); a later line for the same
// source object wins. Shared by every handler of a run.
class IdMapStore {
 public:
  // Without a path the maps live in memory only. `list_items` is a list-item map file of an
  // earlier version, read for the pairs it holds.
  explicit IdMapStore(std::optional<std::filesystem::path> path,
                      const std::optional<std::filesystem::path>& list_items = std::nullopt);
  IdMapStore(const IdMapStore&) = delete;
  IdMapStore& operator=(const IdMapStore&) = delete;

  // The destination id stored for the source object, if any: one stored for the tenant pair, else
  // one of the earlier list-item map.
  std::optional<std::string> find(const TenantPair& tenants, std::string_view kind,
                                  std::string_view source_id) const;
  // Stores the pair and appends it to the file. When the file cannot be written the pair is kept
  // for the rest of the run and the error says why.
  Status add(const TenantPair& tenants, std::string_view kind, std::string_view source_id,
             std::string_view dest_id);

 private:
  using Key = std::tuple<std::string, std::string, std::string, std::string>;
  using AnyPairKey = std::pair<std::string, std::string>;  // kind, source id
  void load();
  void load_list_items(const std::filesystem::path& file);

  std::optional<std::filesystem::path> m_path;
  mutable std::mutex m_mutex;
  std::map<Key, std::string> m_ids;
  std::map<AnyPairKey, std::string> m_any_pair;
  bool m_line_open = false;  // the file ends inside a line cut short: the next one starts anew
};

// The store of id_maps.jsonl in the data directory (the working directory when there is none),
// with the pairs of sharepoint_list_items.jsonl beside it. Lines that cannot be read (a line cut
// short when the application stopped) are passed over.
std::unique_ptr<IdMapStore> load_id_maps(const std::optional<std::filesystem::path>& data_dir);

}  // namespace halvora::engine
