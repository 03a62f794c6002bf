#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
// mailbox base URL and the folder id), the destination it is copied into and the window of what
// the pass takes ("" for everything, else "_window_{window}" ends the key). A second destination
// of the same source, or another window, gets a key of its own and so a full first pass: a pass
// over a narrow window never lists again what it passed over, a wider window's pass does.
std::string delta_key(DeltaCollection collection, std::string_view source_location,
                      std::string_view source_id, std::string_view destination,
                      std::string_view window);

// The delta links of earlier passes and the copies that earlier runs left incomplete
// (delta_tokens.json), shared by every task of one run. Every change rewrites the file
// atomically under the store's lock, so the last write holds every change made before it; a
// failed write keeps the change in memory for the rest of the run.
//
// File: {"tokens": {key: link, ...}, "incomplete_copies": {collection: [source id, ...], ...}};
// the second member is written only while it holds something, so a file without it is read as
// holding nothing, and a reader that knows only "tokens" still reads the links.
class DeltaStore {
 public:
  using Tokens = std::map<std::string, std::string, std::less<>>;
  // Collection (a delta key without window) -> the source ids of items whose copy is incomplete.
  using IncompleteCopies = std::map<std::string, std::set<std::string>, std::less<>>;

  DeltaStore(std::filesystem::path path, Tokens tokens, IncompleteCopies incomplete = {});
  DeltaStore(const DeltaStore&) = delete;
  DeltaStore& operator=(const DeltaStore&) = delete;

  const std::filesystem::path& path() const { return m_path; }

  std::optional<std::string> get_delta_link(std::string_view key) const;
  // Stores the link under the key, replacing an earlier one, and rewrites the file.
  Status save_delta_link(std::string_view key, std::string_view link);
  // Forgets the key (a link the service no longer accepts) and rewrites the file.
  Status drop_delta_link(std::string_view key);

  // The source items of a collection whose copy lacks part of its content (a message without
  // some of its attachments): a later run, delta or not, completes each and then forgets it,
  // since a delta pass never lists an unchanged item again.
  std::vector<std::string> incomplete_copies(std::string_view collection) const;
  // Remembers an incomplete copy and rewrites the file.
  Status mark_incomplete(std::string_view collection, std::string_view source_id);
  // Forgets a copy that is now complete (or gone) and rewrites the file.
  Status forget_incomplete(std::string_view collection, std::string_view source_id);

 private:
  Status write_locked() const;

  const std::filesystem::path m_path;
  mutable std::mutex m_mutex;
  Tokens m_tokens;
  IncompleteCopies m_incomplete;
};

// Loads the store from delta_tokens.json in the data directory (the working directory when
// there is none). A missing file gives an empty store; a file that cannot be read is moved aside
// (base::set_aside_unreadable), so that it is never overwritten, and the store starts empty.
std::unique_ptr<DeltaStore> load_delta_tokens(const std::optional<std::filesystem::path>& data_dir,
                                              const base::Clock& clock);

}  // namespace halvora::engine
