#include "halvora/engine/delta_store.hpp"

#include <iostream>

#include <nlohmann/json.hpp>

#include "halvora/base/atomic_file.hpp"

namespace halvora::engine {

namespace {

// {"tokens": {key: link, ...}}, other members ignored; nothing when the text is not that.
std::optional<DeltaStore::Tokens> parse_tokens(const std::string& text) {
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto tokens = json.find("tokens");
  if (tokens == json.end() || !tokens->is_object()) return std::nullopt;
  DeltaStore::Tokens parsed;
  for (const auto& [key, link] : tokens->items()) {
    if (!link.is_string()) return std::nullopt;
    parsed.emplace(key, link.get<std::string>());
  }
  return parsed;
}

DeltaStore::Tokens read_or_set_aside(const std::filesystem::path& path, const base::Clock& clock) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return {};
  if (const auto text = base::read_small_file(path)) {
    if (auto tokens = parse_tokens(*text)) return std::move(*tokens);
  }
  const auto moved = base::set_aside_unreadable(path, clock.system_now());
  std::cerr << "The delta links " << path.string() << " could not be read; "
            << (moved ? "they were moved to " + moved->string()
                      : std::string("the file could not be moved"))
            << " and every delta pass starts afresh.\n";
  return {};
}

}  // namespace

std::string delta_key(DeltaCollection collection, std::string_view source_location,
                      std::string_view source_id, std::string_view destination) {
  std::string key = collection == DeltaCollection::mail_messages ? "mail_msg_" : "drive_";
  key.append(source_location).append("_").append(source_id);
  key.append("_to_").append(destination);
  return key;
}

DeltaStore::DeltaStore(std::filesystem::path path, Tokens tokens)
    : m_path(std::move(path)), m_tokens(std::move(tokens)) {}

std::optional<std::string> DeltaStore::get_delta_link(std::string_view key) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_tokens.find(key);
  if (found == m_tokens.end()) return std::nullopt;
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

// The file is small, so it is written under the lock: two writes never overtake each other.
Status DeltaStore::write_locked() const {
  const nlohmann::json file = {{"tokens", m_tokens}};
  return base::write_file_atomically(
      m_path, file.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::unique_ptr<DeltaStore> load_delta_tokens(const std::optional<std::filesystem::path>& data_dir,
                                              const base::Clock& clock) {
  auto path = data_dir.value_or(std::filesystem::path()) / k_delta_file_name;
  auto tokens = read_or_set_aside(path, clock);
  return std::make_unique<DeltaStore>(std::move(path), std::move(tokens));
}

}  // namespace halvora::engine
