#include "halvora/workloads/sharepoint/item_map.hpp"

#include <nlohmann/json.hpp>

#include <fstream>

namespace halvora::workloads::sharepoint {

ItemMap::ItemMap(const std::filesystem::path& dir) : m_file(dir / k_file_name) {
  std::ifstream in(m_file);
  std::string line;
  while (std::getline(in, line)) {
    m_torn_tail = in.eof();
    const auto entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_object()) continue;
    const auto key = entry.find("key");
    const auto id = entry.find("id");
    if (key == entry.end() || id == entry.end() || !key->is_string() || !id->is_string()) continue;
    m_copies[key->get<std::string>()] = id->get<std::string>();
  }
}

std::string ItemMap::key(const std::string& source_site, const std::string& source_list,
                         const std::string& source_item, const std::string& dest_site,
                         const std::string& dest_list) {
  return nlohmann::json::array({source_site, source_list, source_item, dest_site, dest_list})
      .dump();
}

std::optional<std::string> ItemMap::find(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_copies.find(key);
  if (it == m_copies.end()) return std::nullopt;
  return it->second;
}

Status ItemMap::record(const std::string& key, const std::string& dest_item) {
  std::lock_guard lock(m_mutex);
  m_copies[key] = dest_item;
  std::ofstream out(m_file, std::ios::app);
  if (m_torn_tail) out << '\n';
  m_torn_tail = false;
  out << nlohmann::json{{"key", key}, {"id", dest_item}}.dump() << '\n';
  out.flush();
  if (!out) return fail("Could not write " + m_file.string());
  return {};
}

}  // namespace halvora::workloads::sharepoint
