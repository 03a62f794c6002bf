/*
 * Remembers which destination id each source object received, in memory for lookups and as
 * appended JSON lines for later runs. The constructor fills two maps: one keyed with the tenant
 * pair, the other from the list-item file without it. `find` asks the first and falls back to the
 * second, while `add` changes only the first and its file. Both take the mutex, so tasks can share
 * one store.
 */
#include "halvora/engine/id_map_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

namespace halvora::engine {

namespace {

// An absent member and one that is not a string look the same to the loaders, which then skip the
// line.
std::optional<std::string> text_of(const nlohmann::json& line, const char* name) {
  const auto it = line.find(name);
  if (it == line.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Appends one whole line with a single write, so a reader never sees two lines interleaved.
Status append_line(const std::filesystem::path& path, const std::string& line) {
  // O_APPEND makes the system place each write at the current end of the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail("Could not open " + path.string() + ": " + std::strerror(errno));
  Status written;
  // The mode given to `open` applies only to a file it creates, so `fchmod` narrows one that
  // already existed. A write that stores only part of the line counts as failed.
  if (::fchmod(fd, 0600) != 0 ||
      ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    written = fail("Could not write " + path.string() + ": " + std::strerror(errno));
  }
  ::close(fd);
  return written;
}

}  // namespace

IdMapStore::IdMapStore(std::optional<std::filesystem::path> path,
                       const std::optional<std::filesystem::path>& list_items)
    : m_path(std::move(path)) {
  // Loading takes no lock, because no other task can hold the object during construction.
  if (m_path) load();
  if (list_items) load_list_items(*list_items);
}

void IdMapStore::load() {
  std::ifstream file(*m_path);
  std::string line;
  while (std::getline(file, line)) {
    // `getline` reaches the end of the file inside a line only when the final newline is missing.
    // The last turn of the loop therefore decides the flag, even when that line is then skipped as
    // unreadable.
    m_line_open = file.eof() && !line.empty();
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object()) continue;
    auto kind = text_of(json, "kind");
    auto source_tenant = text_of(json, "source_tenant");
    auto dest_tenant = text_of(json, "dest_tenant");
    auto source_id = text_of(json, "source_id");
    auto dest_id = text_of(json, "dest_id");
    if (!kind || !source_tenant || !dest_tenant || !source_id || !dest_id) continue;
    // Lines are read in file order, so assigning over an earlier entry lets the latest one win.
    m_ids.insert_or_assign(Key{std::move(*kind), std::move(*source_tenant), std::move(*dest_tenant),
                               std::move(*source_id)},
                           std::move(*dest_id));
  }
}

void IdMapStore::load_list_items(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object()) continue;
    auto key = text_of(json, "key");
    auto dest_id = text_of(json, "id");
    if (!key || !dest_id) continue;
    // These lines name no kind, so the fixed one is added here; only a `find` for that kind can
    // reach them.
    m_any_pair.insert_or_assign(AnyPairKey{std::string(k_list_item_kind), std::move(*key)},
                                std::move(*dest_id));
  }
}

std::optional<std::string> IdMapStore::find(const TenantPair& tenants, std::string_view kind,
                                            std::string_view source_id) const {
  std::lock_guard lock(m_mutex);
  // A pair stored for these tenants comes first, so a newer copy overrides what the list-item file
  // says.
  if (const auto it =
          m_ids.find(Key{std::string(kind), tenants.source, tenants.dest, std::string(source_id)});
      it != m_ids.end()) {
    return it->second;
  }
  const auto earlier = m_any_pair.find(AnyPairKey{std::string(kind), std::string(source_id)});
  if (earlier == m_any_pair.end()) return std::nullopt;
  return earlier->second;
}

Status IdMapStore::add(const TenantPair& tenants, std::string_view kind, std::string_view source_id,
                       std::string_view dest_id) {
  const nlohmann::ordered_json line = {{"kind", kind},
                                       {"source_tenant", tenants.source},
                                       {"dest_tenant", tenants.dest},
                                       {"source_id", source_id},
                                       {"dest_id", dest_id}};
  std::lock_guard lock(m_mutex);
  // Memory is updated before the file, so a failed append still leaves the pair usable in this
  // run.
  m_ids.insert_or_assign(
      Key{std::string(kind), tenants.source, tenants.dest, std::string(source_id)},
      std::string(dest_id));
  if (!m_path) return {};
  // After a cut line such as `{"kind":"pl` the leading newline ends the fragment; otherwise the
  // new object would be joined to it and both would be unreadable.
  auto written = append_line(
      *m_path, (m_line_open ? "\n" : "") +
                   line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  // The flag is cleared only after a successful append, so a failed one leaves the newline to the
  // next call.
  if (written) m_line_open = false;
  return written;
}

std::unique_ptr<IdMapStore> load_id_maps(const std::optional<std::filesystem::path>& data_dir) {
  const auto dir = data_dir.value_or(".");
  return std::make_unique<IdMapStore>(dir / k_id_maps_file_name, dir / k_list_items_file_name);
}

}  // namespace halvora::engine
