#pragma once

#include <sys/types.h>

#include "temp_dir.hpp"

namespace halvora::testing {

// A D-Bus session of its own with a gnome-keyring daemon whose login keyring is unlocked, for the
// life of the object. The process's session variables point at it meanwhile. `available()` is
// false when the daemons are not installed or did not come up.
class PrivateKeyring {
 public:
  PrivateKeyring();
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  bool available() const { return m_ready; }

 private:
  TempDir m_home;
  pid_t m_bus = -1;
  pid_t m_keyring = -1;
  bool m_ready = false;
};

}  // namespace halvora::testing
