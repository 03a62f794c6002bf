#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "halvora/base/result.hpp"

namespace halvora::app {

// One file of the page's build: its key ("/index.html", "/assets/index-3f2a.js"), its MIME type
// and its bytes as one brotli stream.
struct AssetEntry {
  std::string_view key;
  std::string_view mime_type;
  std::span<const unsigned char> brotli;
};

// The page's files, compiled into the executable. Keys are compared byte for byte.
class AssetTable {
 public:
  // `entries` are sorted by key and live as long as the table.
  explicit AssetTable(std::span<const AssetEntry> entries) : m_entries(entries) {}

  const AssetEntry* find(std::string_view key) const;
  // The decompressed content; nothing for a missing key or a stream that does not decode.
  std::optional<std::string> get_asset(std::string_view key) const;
  std::span<const AssetEntry> entries() const { return m_entries; }

 private:
  std::span<const AssetEntry> m_entries;
};

// The table generated at build time from ui/dist.
AssetTable embedded_assets();

// Decodes one brotli stream through 4 KiB windows; nothing when the stream is damaged.
std::optional<std::string> decode_brotli(std::span<const unsigned char> compressed);

// Answers a request target ("/screen1?x=1") with the entry to serve: the path itself, then with
// ".html", then with "/index.html", then "/index.html", so every route of the page loads the
// page. Fails with "asset not found: {path}" only when even "/index.html" is missing.
Result<const AssetEntry*> resolve_asset(const AssetTable& table, std::string_view target);

}  // namespace halvora::app
