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

// The two tenants of a run, by tenant id: a map made between one pair says nothing of another.
struct TenantPair {
  std::string source;
  std::string dest;
};

// Which destination object each copied source object became, per kind of object ("plan",
// "list") and tenant pair, for objects whose copies cannot carry their source's id. Kept in
// id_maps.jsonl in the data directory: one JSON object per line, only ever appended, readable by
// its owner only (0600); a later line for the same source object wins. Shared by every handler
// of a run.
class IdMapStore {
 public:
  // Without a path the maps live in memory only.
  explicit IdMapStore(std::optional<std::filesystem::path> path);
  IdMapStore(const IdMapStore&) = delete;
  IdMapStore& operator=(const IdMapStore&) = delete;

  // The destination id stored for the source object, if any.
  std::optional<std::string> find(const TenantPair& tenants, std::string_view kind,
                                  std::string_view source_id) const;
  // Stores the pair and appends it to the file. When the file cannot be written the pair is kept
  // for the rest of the run and the error says why.
  Status add(const TenantPair& tenants, std::string_view kind, std::string_view source_id,
             std::string_view dest_id);

 private:
  using Key = std::tuple<std::string, std::string, std::string, std::string>;
  void load();

  std::optional<std::filesystem::path> m_path;
  mutable std::mutex m_mutex;
  std::map<Key, std::string> m_ids;
};

// The store of id_maps.jsonl in the data directory (the working directory when there is none).
// Lines that cannot be read (a line cut short when the application stopped) are passed over.
std::unique_ptr<IdMapStore> load_id_maps(const std::optional<std::filesystem::path>& data_dir);

}  // namespace halvora::engine
