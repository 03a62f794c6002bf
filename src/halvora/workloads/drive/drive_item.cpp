/*
 * Turns the JSON of drive items into DriveEntry values and holds the rules that judge them: which
 * names and times a run takes, and when two files count as equal. Reading never fails; what is
 * absent or mistyped becomes a default, so a caller must test `kind` and an empty id itself. The
 * functions share no state. The time window and its key both rest on modified_span, so a filter
 * text that narrows the one always marks the other.
 */
#include "halvora/workloads/drive/drive_item.hpp"

#include <algorithm>

#include "halvora/base/ascii.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/base/unicode_text.hpp"

namespace halvora::workloads::drive {

namespace {

// The pointer refers into `object` and must not outlive it.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Hex digests compare without regard to case; quickXorHash is base64 and compares exactly.
bool same_hash(const std::string& algorithm, const std::string& a, const std::string& b) {
  return algorithm == "quickXorHash" ? a == b : base::equals_ignoring_case(a, b);
}

// How far back `modifiedDateFilter` takes files; nothing when it takes them all.
std::optional<std::chrono::days> modified_span(const engine::MigrationConfig& config) {
  if (config.modified_date_filter == "Modified in last 30 days") return std::chrono::days(30);
  if (config.modified_date_filter == "Modified in last 6 months") return std::chrono::days(183);
  if (config.modified_date_filter == "Modified in last 1 year") return std::chrono::days(365);
  return std::nullopt;
}

}  // namespace

DriveEntry read_drive_entry(const nlohmann::json& item) {
  DriveEntry entry;
  entry.id = base::string_member_or(item, "id", "");
  entry.name = base::string_member_or(item, "name", "Unknown");
  entry.last_modified = base::string_member_or(item, "lastModifiedDateTime", "");
  if (const auto* parent = member(item, "parentReference")) {
    entry.parent_id = base::string_member_or(*parent, "id", "");
  }
  // A negative, fractional or text size fails this test and leaves 0.
  if (const auto* size = member(item, "size"); size != nullptr && size->is_number_unsigned()) {
    entry.size = size->get<std::uint64_t>();
  }
  const auto* file = member(item, "file");
  // The first facet that matches wins, so the order of these tests matters: a drive root that also
  // has a `folder` facet ends as `root`, and a removed file as `deleted`.
  if (member(item, "deleted") != nullptr) {
    entry.kind = EntryKind::deleted;
  } else if (member(item, "root") != nullptr) {
    entry.kind = EntryKind::root;
  } else if (file != nullptr) {
    entry.kind = EntryKind::file;
  } else if (member(item, "folder") != nullptr) {
    entry.kind = EntryKind::folder;
  } else {
    entry.kind = EntryKind::other;
    if (member(item, "remoteItem") != nullptr) {
      entry.kind_text = "a shortcut to an item in another drive";
    } else if (member(item, "package") != nullptr) {
      entry.kind_text = "a package such as a OneNote notebook";
    } else {
      entry.kind_text = "neither a file nor a folder";
    }
  }
  if (file != nullptr) {
    if (const auto* hashes = member(*file, "hashes"); hashes != nullptr && hashes->is_object()) {
      for (const auto& [algorithm, value] : hashes->items()) {
        // Empty values are left out because same_content would take one as a differing hash; an
        // algorithm that is not listed is just not compared.
        if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
          entry.hashes.emplace(algorithm, value.get<std::string>());
        }
      }
    }
  }
  return entry;
}

bool is_valid_item_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

// If one side lists sha1Hash and quickXorHash and the other only quickXorHash, that one decides.
// With no algorithm in common, equal sizes are enough.
bool same_content(const DriveEntry& a, const DriveEntry& b) {
  if (a.size != b.size) return false;
  for (const auto& [algorithm, value] : a.hashes) {
    const auto other = b.hashes.find(algorithm);
    if (other != b.hashes.end() && !same_hash(algorithm, value, other->second)) return false;
  }
  return true;
}

std::string extension_of(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // "a.tar.gz" gives "gz"; "name." passes this test and gives "" as well, since nothing follows
  // its dot.
  if (dot == std::string_view::npos || dot == 0) return {};
  return base::unicode_lower(file_name.substr(dot + 1));
}

ExtensionFilter::ExtensionFilter(std::string_view text) {
  // An empty option must leave the list empty: an "" entry would leave out the files without an
  // extension.
  if (text.empty()) return;
  for (auto piece : base::split_trimmed(text, ',')) {
    while (piece.starts_with('.')) piece.remove_prefix(1);
    m_extensions.push_back(base::unicode_lower(piece));
  }
}

bool ExtensionFilter::excludes(std::string_view file_name) const {
  if (m_extensions.empty()) return false;
  return std::ranges::find(m_extensions, extension_of(file_name)) != m_extensions.end();
}

engine::DateWindow file_window(const engine::MigrationConfig& config,
                               std::chrono::system_clock::time_point now) {
  auto window = engine::date_window(config);
  if (const auto span = modified_span(config)) {
    const auto since = std::chrono::floor<std::chrono::seconds>(now) - *span;
    // The later start wins and the window's end stays as it is. With a span of 30 days, a start 90
    // days back moves up to 30 days back, while one 10 days back stays.
    if (!window.from || *window.from < since) window.from = since;
  }
  return window;
}

std::string file_window_key(const engine::MigrationConfig& config) {
  auto key = engine::date_window_key(config);
  if (modified_span(config)) {
    if (!key.empty()) key += "_";
    key += config.modified_date_filter;
  }
  return key;
}

}  // namespace halvora::workloads::drive
