#pragma once

#include <optional>
#include <string_view>

#include "halvora/base/result.hpp"
#include "halvora/base/secret.hpp"

namespace halvora::keyring {

// Where credential values are kept across restarts. Calls may block (a keyring daemon that does
// not answer); the CredentialStore bounds each one in time.
class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  virtual Status store(std::string_view key, const base::Secret& value) = 0;
  // Nothing when the key holds no value.
  virtual Result<std::optional<base::Secret>> lookup(std::string_view key) = 0;
  virtual Status clear(std::string_view key) = 0;
};

}  // namespace halvora::keyring
