#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "halvora/base/clock.hpp"
#include "halvora/base/result.hpp"

namespace halvora::engine {

inline constexpr const char* k_delta_file_name = "delta_tokens.json";

// The kind of source collection that a delta pass reads.
enum class DeltaCollection {
  mail_messages,  // the messages of one mail folder: "mail_msg_..."
  drive_items,    // the items of one drive location: "drive_..."
};

// The key of one delta pass: the source collection ("{source_location}_{source_id}", e.g. the
// mailbox base URL and the folder id) and the destination it is copied into. A second
// destination of the same source gets a key of its own and so a full first pass.
std::string delta_key(DeltaCollection collection, std::string_view source_location,
                      std::string_view source_id, std::string_view destination);

// The delta links of earlier passes (delta_tokens.json), shared by every task of one run. Every
// change rewrites the file atomically under the store's lock, so the last write holds every link
// stored before it; a failed write keeps the change in memory for the rest of the run.
class DeltaStore {
 public:
  using Tokens = std::map<std::string, std::string, std::less<>>;

  DeltaStore(std::filesystem::path path, Tokens tokens);
  DeltaStore(const DeltaStore&) = delete;
  DeltaStore& operator=(const DeltaStore&) = delete;

  const std::filesystem::path& path() const { return m_path; }

  std::optional<std::string> get_delta_link(std::string_view key) const;
  // Stores the link under the key, replacing an earlier one, and rewrites the file.
  Status save_delta_link(std::string_view key, std::string_view link);
  // Forgets the key (a link the service no longer accepts) and rewrites the file.
  Status drop_delta_link(std::string_view key);

 private:
  Status write_locked() const;

  const std::filesystem::path m_path;
  mutable std::mutex m_mutex;
  Tokens m_tokens;
};

// Loads the store from delta_tokens.json in the data directory (the working directory when
// there is none). A missing file gives an empty store; a file that cannot be read is moved aside
// (base::set_aside_unreadable), so that it is never overwritten, and the store starts empty.
std::unique_ptr<DeltaStore> load_delta_tokens(const std::optional<std::filesystem::path>& data_dir,
                                              const base::Clock& clock);

}  // namespace halvora::engine
