/*
 * Holds test content in one of three forms: real bytes, a seed from which bytes are computed on
 * demand, or a size with a digest. Reading needs one of the first two; the digest is hashed
 * through read unless one is already known, and is then kept. The hasher owns an OpenSSL context
 * from its constructor to its destructor.
 */
#include "blob.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace halvora::fake {

namespace {

char generated_byte(std::uint32_t seed, std::uint64_t index) {
  std::uint64_t x = index * 0x9E3779B97F4A7C15ULL + seed;
  // Without this mixing the low byte would repeat every 256 indexes, because it would depend on
  // the low byte of the index alone.
  x ^= x >> 29;
  return static_cast<char>(x & 0xFF);
}

}  // namespace

Sha256::Sha256() : m_context(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_context), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context)); }

void Sha256::update(const void* data, std::size_t length) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), data, length);
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), digest, &length);
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(k_hex[digest[i] >> 4]);
    out.push_back(k_hex[digest[i] & 0x0F]);
  }
  return out;
}

Blob Blob::bytes(std::string content) {
  Blob blob;
  blob.m_size = content.size();
  blob.m_bytes = std::make_shared<const std::string>(std::move(content));
  return blob;
}

Blob Blob::generated(std::uint64_t size, std::uint32_t seed) {
  Blob blob;
  blob.m_size = size;
  blob.m_seed = seed;
  return blob;
}

Blob Blob::received(std::uint64_t size, std::string sha256_hex, std::optional<std::string> kept) {
  Blob blob;
  blob.m_size = size;
  blob.m_digest = std::move(sha256_hex);
  if (kept) blob.m_bytes = std::make_shared<const std::string>(std::move(*kept));
  return blob;
}

bool Blob::readable() const { return m_bytes != nullptr || m_seed.has_value(); }

void Blob::read(std::uint64_t offset, std::size_t length, std::string& out) const {
  // A received blob whose bytes were not kept throws here even for a valid range.
  if (offset + length > m_size || !readable()) throw std::out_of_range("blob read");
  if (m_bytes) {
    out.append(*m_bytes, static_cast<std::size_t>(offset), length);
    return;
  }
  const auto start = out.size();
  out.resize(start + length);
  for (std::size_t i = 0; i < length; ++i) out[start + i] = generated_byte(*m_seed, offset + i);
}

std::string Blob::digest() const {
  if (!m_digest.empty()) return m_digest;
  Sha256 sha;
  std::string piece;
  for (std::uint64_t offset = 0; offset < m_size;) {
    // Pieces of at most 1 MiB bound the memory used: 2.5 MiB of content is hashed as 1, 1 and 0.5
    // MiB.
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, m_size - offset));
    piece.clear();
    read(offset, length, piece);
    sha.update(piece.data(), piece.size());
    offset += length;
  }
  m_digest = sha.hex();
  return m_digest;
}

}  // namespace halvora::fake
