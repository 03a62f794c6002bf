/*
 * Converts between bytes and base64 with OpenSSL's block functions, sizing each buffer up front
 * and trimming it to the real length afterwards.
 */
#include "halvora/base/base64.hpp"

#include <openssl/evp.h>

namespace halvora::base {

std::string base64_encode(std::string_view bytes) {
  // Four characters for each started group of three bytes: 4 bytes make (4 + 2) / 3 = 2 groups, so
  // 8 characters. The terminating zero that EVP_EncodeBlock adds lands on the string's own
  // terminator.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes(3 * (text.size() / 4), '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  // "TQ==" decodes to 3 counted bytes; less 2 of padding, 1 remains.
  bytes.resize(static_cast<std::size_t>(written) - padding);
  return bytes;
}

}  // namespace halvora::base
