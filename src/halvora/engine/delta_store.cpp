/*
 * Keeps the delta links and the incomplete copies in two maps behind one mutex and mirrors both to
 * a single JSON file. The file is read once, before the store is built; from then on the maps are
 * the truth and the file is only written. A changing method takes the lock, alters its map and has
 * `write_locked` write out both maps whole. Dropping an unknown key, marking a known id or
 * forgetting an unknown one succeeds without a write.
 */
#include "halvora/engine/delta_store.hpp"

#include <iostream>

#include <nlohmann/json.hpp>

#include "halvora/base/atomic_file.hpp"

namespace halvora::engine {

namespace {

// The reader and the writer share these names. With another first name existing files would count
// as unreadable; with another second name their incomplete copies would be silently ignored.
constexpr const char* k_tokens_member = "tokens";
constexpr const char* k_incomplete_member = "incomplete_copies";

struct DeltaFile {
  DeltaStore::Tokens tokens;
  DeltaStore::IncompleteCopies incomplete;
};

// {"incomplete_copies": {collection: [source id, ...]}}; a missing member holds nothing.
std::optional<DeltaStore::IncompleteCopies> parse_incomplete(const nlohmann::json& file) {
  const auto member = file.find(k_incomplete_member);
  if (member == file.end()) return DeltaStore::IncompleteCopies{};
  // An absent member is valid and empty, but a malformed one yields nullopt, on which `parse_file`
  // rejects the whole file, links included.
  if (!member->is_object()) return std::nullopt;
  DeltaStore::IncompleteCopies parsed;
  for (const auto& [collection, ids] : member->items()) {
    if (!ids.is_array()) return std::nullopt;
    std::set<std::string> set;
    for (const auto& id : ids) {
      if (!id.is_string()) return std::nullopt;
      set.insert(id.get<std::string>());
    }
    // An empty list is dropped, so a collection present in the map has at least one id.
    // `forget_incomplete` keeps the same rule.
    if (!set.empty()) parsed.emplace(collection, std::move(set));
  }
  return parsed;
}

// {"tokens": {key: link, ...}} with its incomplete copies, other members ignored; nothing when
// the text is not that.
std::optional<DeltaFile> parse_file(const std::string& text) {
  // Without exceptions, broken text parses to a discarded value, which is not an object and so
  // fails the next test.
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto tokens = json.find(k_tokens_member);
  if (tokens == json.end() || !tokens->is_object()) return std::nullopt;
  DeltaFile parsed;
  for (const auto& [key, link] : tokens->items()) {
    // One link that is not a string rejects the file as a whole; no partial set of links is
    // loaded.
    if (!link.is_string()) return std::nullopt;
    parsed.tokens.emplace(key, link.get<std::string>());
  }
  auto incomplete = parse_incomplete(json);
  if (!incomplete) return std::nullopt;
  parsed.incomplete = std::move(*incomplete);
  return parsed;
}

DeltaFile read_or_set_aside(const std::filesystem::path& path, const base::Clock& clock) {
  std::error_code error;
  // A missing file is the ordinary first run and gives no message. The error_code overload reports
  // trouble through `error` instead of throwing.
  if (!std::filesystem::exists(path, error)) return {};
  if (const auto text = base::read_small_file(path)) {
    if (auto parsed = parse_file(*text)) return std::move(*parsed);
  }
  // The move must come before the store exists, since the first change would write a new file over
  // this path.
  const auto moved = base::set_aside_unreadable(path, clock.system_now());
  std::cerr << "The delta links " << path.string() << " could not be read; "
            << (moved ? "they were moved to " + moved->string()
                      : std::string("the file could not be moved"))
            << " and every delta pass starts afresh.\n";
  return {};
}

}  // namespace

std::string delta_key(DeltaCollection collection, std::string_view source_location,
                      std::string_view source_id, std::string_view destination,
                      std::string_view window) {
  // For mail with location "src", id "f1", destination "dst" and window "2024-01-01.." the key is
  // "mail_msg_src_f1_to_dst_window_2024-01-01..". With an empty window it ends at "dst", the form
  // under which incomplete copies are kept.
  std::string key = collection == DeltaCollection::mail_messages ? "mail_msg_" : "drive_";
  key.append(source_location).append("_").append(source_id);
  key.append("_to_").append(destination);
  if (!window.empty()) key.append("_window_").append(window);
  return key;
}

DeltaStore::DeltaStore(std::filesystem::path path, Tokens tokens, IncompleteCopies incomplete)
    : m_path(std::move(path)), m_tokens(std::move(tokens)), m_incomplete(std::move(incomplete)) {}

std::optional<std::string> DeltaStore::get_delta_link(std::string_view key) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_tokens.find(key);
  if (found == m_tokens.end()) return std::nullopt;
  // The link is returned as a copy, so it stays valid when another task replaces or drops the key
  // after the lock is released.
  return found->second;
}

Status DeltaStore::save_delta_link(std::string_view key, std::string_view link) {
  std::lock_guard lock(m_mutex);
  m_tokens.insert_or_assign(std::string(key), std::string(link));
  return write_locked();
}

Status DeltaStore::drop_delta_link(std::string_view key) {
  std::lock_guard lock(m_mutex);
  const auto found = m_tokens.find(key);
  if (found == m_tokens.end()) return {};
  m_tokens.erase(found);
  return write_locked();
}

std::vector<std::string> DeltaStore::incomplete_copies(std::string_view collection) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_incomplete.find(collection);
  if (found == m_incomplete.end()) return {};
  // The result is a snapshot in id order, so a caller may call `forget_incomplete` while going
  // through it.
  return {found->second.begin(), found->second.end()};
}

Status DeltaStore::mark_incomplete(std::string_view collection, std::string_view source_id) {
  std::lock_guard lock(m_mutex);
  // `operator[]` creates the collection on its first id; `second` is false when the id was already
  // there, and then the file needs no rewrite.
  if (!m_incomplete[std::string(collection)].emplace(source_id).second) return {};
  return write_locked();
}

Status DeltaStore::forget_incomplete(std::string_view collection, std::string_view source_id) {
  std::lock_guard lock(m_mutex);
  const auto found = m_incomplete.find(collection);
  if (found == m_incomplete.end() || found->second.erase(std::string(source_id)) == 0) return {};
  // The last id takes its collection with it, so `write_locked` can tell from the outer map alone
  // whether the member holds something.
  if (found->second.empty()) m_incomplete.erase(found);
  return write_locked();
}

// The file is small, so it is written under the lock: two writes never overtake each other.
Status DeltaStore::write_locked() const {
  // The caller must already hold `m_mutex`; a std::mutex is not recursive, so this method must not
  // lock it again.
  nlohmann::json file = {{k_tokens_member, m_tokens}};
  if (!m_incomplete.empty()) file[k_incomplete_member] = m_incomplete;
  // By default `dump` throws on text that is not valid UTF-8; `replace` writes a replacement
  // character instead.
  return base::write_file_atomically(
      m_path, file.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::unique_ptr<DeltaStore> load_delta_tokens(const std::optional<std::filesystem::path>& data_dir,
                                              const base::Clock& clock) {
  // Without a data directory the empty path joined with the name is just the relative file name.
  auto path = data_dir.value_or(std::filesystem::path()) / k_delta_file_name;
  // The file must be read before `path` is moved into the store below.
  auto file = read_or_set_aside(path, clock);
  return std::make_unique<DeltaStore>(std::move(path), std::move(file.tokens),
                                      std::move(file.incomplete));
}

}  // namespace halvora::engine
