/*
 * Looks up the embedded page's files by key, maps request targets to them and unpacks their brotli
 * data. A target is reduced to a path, tried under several keys against the sorted table, and
 * answered with the entry still compressed; decompression is a separate step through get_asset or
 * decode_brotli.
 */
#include "halvora/app/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace halvora::app {

namespace {

constexpr std::size_t k_window = 4096;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes once, left to right: "%2541" becomes "%41" and is not decoded again. An incomplete or
// non-hexadecimal escape stays as it is written.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

// A binary search, so an unsorted table would miss keys that are present. It stops at the first
// key not less than the one sought, hence the equality test. The pointer refers to the table's
// underlying entries, not to a copy.
const AssetEntry* AssetTable::find(std::string_view key) const {
  const auto it =
      std::lower_bound(m_entries.begin(), m_entries.end(), key,
                       [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  return it != m_entries.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> AssetTable::get_asset(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return decode_brotli(entry->brotli);
}

std::optional<std::string> decode_brotli(std::span<const unsigned char> compressed) {
  // The owner frees the decoder on every way out, including the early returns for damaged data.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(compressed.size());
  std::array<std::uint8_t, k_window> window{};
  std::size_t offset = 0;
  for (;;) {
    const std::size_t chunk = std::min(k_window, compressed.size() - offset);
    std::size_t available_in = chunk;
    const std::uint8_t* next_in = compressed.data() + offset;
    // This starting value makes the inner loop run at least once per chunk. Empty input therefore
    // reaches the decoder once, gets no success and ends as a stream that stopped short.
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT ||
           (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available_in > 0)) {
      std::size_t available_out = window.size();
      std::uint8_t* next_out = window.data();
      result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out,
                                             &next_out, nullptr);
      // Only the part of the window the decoder filled is kept: with 1000 bytes still available
      // out of 4096, 3096 are appended.
      out.append(reinterpret_cast<const char*>(window.data()), window.size() - available_out);
      if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
      if (result == BROTLI_DECODER_RESULT_SUCCESS) {
        // The stream must end exactly where the input does; bytes left over in this chunk or after
        // it make the result nothing.
        return available_in == 0 && offset + chunk == compressed.size()
                   ? std::optional<std::string>(std::move(out))
                   : std::nullopt;
      }
    }
    offset += chunk;
    if (offset == compressed.size()) return std::nullopt;  // the stream stopped short
  }
}

Result<const AssetEntry*> resolve_asset(const AssetTable& table, std::string_view target) {
  // The query is cut off before decoding, so an encoded "%3F" stays part of the path instead of
  // starting a query.
  const auto query = target.find_first_of("?#");
  std::string path = percent_decoded(target.substr(0, query));
  // Removes one trailing slash, so "/docs/" and "/docs" try the same keys, and "/" becomes empty
  // and then "index.html".
  if (path.ends_with('/')) path.pop_back();
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // The path has lost its leading slash by now, and each candidate puts it back because the keys
  // start with one. The order matters: an exact file wins over a page of the same name.
  for (const std::string& key :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if (const AssetEntry* entry = table.find(key)) return entry;
  }
  return fail("asset not found: " + path);
}

}  // namespace halvora::app
