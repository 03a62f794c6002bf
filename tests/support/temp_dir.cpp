/*
 * Creates a uniquely named directory on construction and removes its whole tree on destruction,
 * discarding the file-system errors of that removal.
 */
#include "temp_dir.hpp"

#include "halvora/base/uuid.hpp"

namespace halvora::testing {

TempDir::TempDir()
    : m_path(std::filesystem::temp_directory_path() / ("halvora-test-" + base::new_uuid_v4())) {
  std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace halvora::testing
