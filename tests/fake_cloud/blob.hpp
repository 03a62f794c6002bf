#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace halvora::fake {

// The content of a file or attachment. Large test content is generated from a seed, so a
// gigabyte costs no memory; content received by an upload keeps its bytes only when small and
// is compared by its SHA-256 digest.
class Blob {
 public:
  static Blob bytes(std::string content);
  static Blob generated(std::uint64_t size, std::uint32_t seed);
  static Blob received(std::uint64_t size, std::string sha256_hex, std::optional<std::string> kept);

  std::uint64_t size() const { return m_size; }
  bool readable() const;
  // Appends bytes [offset, offset + length) to `out`; the range must lie inside the content.
  void read(std::uint64_t offset, std::size_t length, std::string& out) const;
  // Lower-case hexadecimal SHA-256 of the whole content.
  std::string digest() const;

 private:
  std::uint64_t m_size = 0;
  std::optional<std::uint32_t> m_seed;
  std::shared_ptr<const std::string> m_bytes;
  mutable std::string m_digest;
};

// SHA-256 fed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, std::size_t length);
  std::string hex();  // ends the digest

 private:
  void* m_context;
};

}  // namespace halvora::fake
