/*
 * Makes random identifiers and secrets by drawing bytes from OpenSSL's generator and writing them
 * as lower-case hexadecimal. Both public functions throw when the generator fails, so no caller
 * receives text built from the zeroed array.
 */
#include "halvora/base/uuid.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace halvora::base {

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> random_bytes() {
  std::array<std::uint8_t, N> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // Without a working random source no identifier or secret can be trusted; this is fatal.
    throw std::runtime_error("the system's random source failed");
  }
  return bytes;
}

void append_hex(std::string& out, std::uint8_t byte) {
  static constexpr char k_digits[] = "0123456789abcdef";
  out.push_back(k_digits[byte >> 4]);
  out.push_back(k_digits[byte & 0x0f]);
}

}  // namespace

std::string new_uuid_v4() {
  auto bytes = random_bytes<16>();
  // The high four bits become the version, 4, so AB turns into 4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  // The top two bits become the variant, 10, so this byte's first digit is 8, 9, a or b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    append_hex(text, bytes[i]);
  }
  return text;
}

std::string random_hex_256() {
  const auto bytes = random_bytes<32>();
  std::string text;
  text.reserve(64);
  for (const auto byte : bytes) append_hex(text, byte);
  return text;
}

}  // namespace halvora::base
