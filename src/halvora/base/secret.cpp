/*
 * Zeroes the held bytes before a value is replaced or destroyed, using OPENSSL_cleanse because a
 * compiler may drop a plain memset.
 */
#include "halvora/base/secret.hpp"

#include <openssl/crypto.h>

namespace halvora::base {

Secret::Secret(Secret&& other) noexcept : m_value(std::move(other.m_value)) { other.wipe(); }

Secret& Secret::operator=(const Secret& other) {
  // Assigning to itself would otherwise wipe the value before it is copied.
  if (this != &other) {
    wipe();
    m_value = other.m_value;
  }
  return *this;
}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    m_value = std::move(other.m_value);
    other.wipe();
  }
  return *this;
}

Secret::~Secret() { wipe(); }

void Secret::wipe() {
  if (!m_value.empty()) OPENSSL_cleanse(m_value.data(), m_value.size());
  m_value.clear();
}

}  // namespace halvora::base
