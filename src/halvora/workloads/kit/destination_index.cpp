#include "halvora/workloads/kit/destination_index.hpp"

#include "halvora/base/ascii.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/graph/paging.hpp"

namespace halvora::workloads::kit {

DestinationIndex::DestinationIndex(MatchRule rule, MatchOptions options)
    : m_rule(rule), m_options(std::move(options)) {}

std::string DestinationIndex::key_of(std::string_view name) const {
  if (m_options.name_case == NameCase::ascii_case_ignored) return base::ascii_lower(name);
  return std::string(name);
}

bool DestinationIndex::by_stored_map(const SourceElement& source) const {
  if (m_rule == MatchRule::stored_map) return true;
  const bool by_name = m_rule == MatchRule::name || m_rule == MatchRule::nth_of_name;
  return by_name && !source.name && m_options.stored.has_value();
}

void DestinationIndex::add(std::string dest_id, std::optional<std::string> key) {
  std::lock_guard lock(*m_mutex);
  if (m_rule == MatchRule::stored_map || m_options.stored) m_held.insert(dest_id);
  if (!key) return;
  const bool by_name = m_rule == MatchRule::name || m_rule == MatchRule::nth_of_name;
  m_by_key.emplace(by_name ? key_of(*key) : std::move(*key), std::move(dest_id));
}

// The rule and the options never change, so they are read without the lock; the stored map has
// a lock of its own, never taken under this one.
std::optional<Found> DestinationIndex::find(const SourceElement& source) {
  if (by_stored_map(source)) {
    if (source.id.empty() || !m_options.stored) return std::nullopt;
    auto copy = m_options.stored->find(source.id);
    if (!copy) return std::nullopt;
    std::lock_guard lock(*m_mutex);
    if (!m_held.contains(*copy)) return std::nullopt;
    return Found{std::move(*copy), engine::SkipReason::copied_before};
  }
  std::lock_guard lock(*m_mutex);
  switch (m_rule) {
    case MatchRule::source_id_mark: {
      if (source.id.empty()) return std::nullopt;
      const auto it = m_by_key.find(source.id);
      if (it == m_by_key.end()) return std::nullopt;
      return Found{it->second, engine::SkipReason::copied_before};
    }
    case MatchRule::name:
    case MatchRule::nth_of_name: {
      if (!source.name) return std::nullopt;
      const auto it = m_by_key.find(key_of(*source.name));
      if (it == m_by_key.end()) return std::nullopt;
      Found found{it->second, m_options.found_as};
      if (m_rule == MatchRule::nth_of_name) m_by_key.erase(it);
      return found;
    }
    case MatchRule::stored_map:
    case MatchRule::conflict:
      break;
  }
  return std::nullopt;
}

Status DestinationIndex::remember(const SourceElement& source, const std::string& dest_id) {
  if (by_stored_map(source)) {
    if (!m_options.stored || source.id.empty() || dest_id.empty()) return {};
    {
      std::lock_guard lock(*m_mutex);
      m_held.insert(dest_id);
    }
    return m_options.stored->remember(source.id, dest_id);
  }
  std::lock_guard lock(*m_mutex);
  if (m_rule == MatchRule::source_id_mark && !source.id.empty()) {
    m_by_key.emplace(std::string(source.id), dest_id);
  } else if (m_rule == MatchRule::name && source.name) {
    m_by_key.emplace(key_of(*source.name), dest_id);
  }
  return {};
}

std::optional<engine::SkipReason> DestinationIndex::found_by_refusal(const Error& refusal) const {
  if (m_rule == MatchRule::conflict && refusal.kind == ErrorKind::refused &&
      refusal.status == 409) {
    return m_options.found_as;
  }
  return std::nullopt;
}

std::vector<std::string> DestinationIndex::ids_of(std::string_view name) const {
  std::lock_guard lock(*m_mutex);
  std::vector<std::string> ids;
  const auto [first, last] = m_by_key.equal_range(key_of(name));
  for (auto it = first; it != last; ++it) ids.push_back(it->second);
  return ids;
}

KeyOf name_member(std::string_view property, std::string_view default_name) {
  return [property = std::string(property),
          default_name = std::string(default_name)](const nlohmann::json& element) {
    return std::optional<std::string>(base::string_member_or(element, property, default_name));
  };
}

Result<DestinationIndex> index_listing(const graph::Service& dest, const std::string& url,
                                       DestinationIndex index, const KeyOf& key_of) {
  const auto walked =
      graph::for_each_page(dest, url, [&](std::vector<nlohmann::json> values) -> Status {
        for (const auto& element : values) {
          auto id = base::string_member_or(element, "id", "");
          if (id.empty()) continue;
          index.add(std::move(id), key_of ? key_of(element) : std::nullopt);
        }
        return {};
      });
  if (!walked) return fail(walked.error());
  return index;
}

Result<DestinationIndex> index_marked_copies(const graph::Service& dest,
                                             const std::string& collection_url) {
  DestinationIndex index(MatchRule::source_id_mark);
  const auto walked =
      for_each_copy(dest, collection_url, [&index](std::string source_id, std::string copy_id) {
        index.add(std::move(copy_id), std::move(source_id));
      });
  if (!walked) return fail(walked.error());
  return index;
}

std::string not_remembered_text(const Error& error) {
  return "Copied, but a later run may copy it again: " + error.text;
}

}  // namespace halvora::workloads::kit
