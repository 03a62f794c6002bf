#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace halvora::base {

// A client secret, refresh token, access token or per-launch key. It zeroes its bytes when it
// dies, and it cannot be printed: streaming it writes a placeholder.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : m_value(std::move(value)) {}
  Secret(const Secret& other) = default;
  Secret(Secret&& other) noexcept;
  Secret& operator=(const Secret& other);
  Secret& operator=(Secret&& other) noexcept;
  ~Secret();

  // The only way to the bytes; call sites that use it are the places a secret leaves the process.
  const std::string& reveal() const { return m_value; }
  bool empty() const { return m_value.empty(); }

  friend bool operator==(const Secret& a, const Secret& b) { return a.m_value == b.m_value; }
  friend std::ostream& operator<<(std::ostream& out, const Secret&) { return out << "[secret]"; }

 private:
  void wipe();
  std::string m_value;
};

}  // namespace halvora::base
