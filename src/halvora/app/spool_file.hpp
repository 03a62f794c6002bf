#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "halvora/base/result.hpp"

namespace halvora::app {

// Text kept in an unnamed file of the temporary directory (readable by its owner only) instead of
// memory, for content that may be larger than memory should hold. The file has no name: it goes
// with its last descriptor, however the process ends.
class SpoolFile {
 public:
  static Result<SpoolFile> create();
  SpoolFile(SpoolFile&& other) noexcept;
  SpoolFile& operator=(SpoolFile&&) = delete;
  ~SpoolFile();

  Status append(std::string_view bytes);
  std::uint64_t size() const { return m_size; }
  // Writes the whole text to `out`; false when reading or writing fails.
  bool copy_to(std::ostream& out) const;

 private:
  explicit SpoolFile(int fd) : m_fd(fd) {}
  int m_fd;
  std::uint64_t m_size = 0;
};

}  // namespace halvora::app
