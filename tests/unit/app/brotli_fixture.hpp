#pragma once

#include <brotli/encode.h>

#include <string>
#include <string_view>
#include <vector>

namespace halvora::app::testing {

// Compresses a fixture file the way the build compresses the page.
inline std::vector<unsigned char> brotli(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

}  // namespace halvora::app::testing
