#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/secret.hpp"
#include "halvora/keyring/secret_backend.hpp"

namespace halvora::keyring {

// The page's protected credential store: the client secrets and the access, refresh and Outlook
// tokens of both sides, by key. Values go to the backend (the Secret Service); a backend call
// that fails or takes longer than the limit switches the store to memory for the rest of the
// session, so nothing is ever kept in a file in the clear.
class CredentialStore {
 public:
  explicit CredentialStore(std::unique_ptr<SecretBackend> backend,
                           std::chrono::milliseconds limit = std::chrono::seconds(5));
  ~CredentialStore();
  CredentialStore(const CredentialStore&) = delete;
  CredentialStore& operator=(const CredentialStore&) = delete;

  // Each fails only for a key that is not one of the eight credential keys.
  Status write(std::string_view key, base::Secret value);
  Result<std::optional<base::Secret>> read(std::string_view key);
  Status remove(std::string_view key);
  // Writes `replacement` only while the key still holds `expected` (a token the service rotated
  // during a run replaces the one the run started with, never a newer sign-in).
  Status replace_if_equal(std::string_view key, const base::Secret& expected,
                          base::Secret replacement);

  // False once the store has fallen back to memory (or was built without a backend).
  bool persistent() const;

 private:
  struct Backend;
  // Runs `call` on the backend within the limit; false when it failed or timed out, after which
  // the store is in memory.
  template <class Call>
  bool bounded(Call&& call);

  std::shared_ptr<Backend> m_backend;
  std::chrono::milliseconds m_limit;
  mutable std::mutex m_mutex;
  bool m_persistent;
  std::map<std::string, base::Secret, std::less<>> m_memory;
};

// True for sourceAuthToken, sourceClientSecret, sourceRefreshToken, sourceOutlookToken and the
// four dest... keys.
bool is_credential_key(std::string_view key);

// The page commands: `credential_write {key, value}` answers null, `credential_read {key}`
// answers {value, persistent} (value null when absent), `credential_remove {key}` answers null.
Result<nlohmann::ordered_json> credential_write(const base::CommandArgs& args,
                                                CredentialStore& store);
Result<nlohmann::ordered_json> credential_read(const base::CommandArgs& args,
                                               CredentialStore& store);
Result<nlohmann::ordered_json> credential_remove(const base::CommandArgs& args,
                                                 CredentialStore& store);

}  // namespace halvora::keyring
