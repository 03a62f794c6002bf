/*
 * Keeps a fixed set of credentials in a secret backend while it works, and in process memory
 * otherwise. The store's write, read and remove check the key, take m_mutex and run the backend
 * call through bounded, which limits how long they wait for it. The first failed or late call
 * clears m_persistent, and from then on values go to and come from m_memory. The credential_
 * functions at the end translate command arguments and JSON answers to and from these methods.
 */
#include "halvora/keyring/credential_store.hpp"

#include <array>
#include <future>
#include <thread>

namespace halvora::keyring {

namespace {

constexpr std::array<std::string_view, 8> k_credential_keys{
    "sourceAuthToken", "sourceClientSecret", "sourceRefreshToken", "sourceOutlookToken",
    "destAuthToken",   "destClientSecret",   "destRefreshToken",   "destOutlookToken"};

Status check_key(std::string_view key) {
  if (is_credential_key(key)) return {};
  return fail("Unknown credential key: " + std::string(key));
}

}  // namespace

bool is_credential_key(std::string_view key) {
  for (const auto known : k_credential_keys) {
    if (known == key) return true;
  }
  return false;
}

// The backend with the lock that keeps its calls one at a time; shared with the threads that
// run the calls, which may outlive a call that timed out.
struct CredentialStore::Backend {
  std::unique_ptr<SecretBackend> impl;
  std::mutex mutex;
};

CredentialStore::CredentialStore(std::unique_ptr<SecretBackend> backend,
                                 std::chrono::milliseconds limit)
    : m_limit(limit), m_persistent(backend != nullptr) {
  // Without a backend m_backend stays null; bounded checks m_persistent first and so never reaches
  // it.
  if (backend) {
    m_backend = std::make_shared<Backend>();
    m_backend->impl = std::move(backend);
  }
}

CredentialStore::~CredentialStore() = default;

// Runs the call on its own thread and waits at most m_limit. True means it finished in time and
// succeeded; an error and a timeout alike turn the backend off. The caller must hold m_mutex,
// which guards m_persistent.
template <class Call>
bool CredentialStore::bounded(Call&& call) {
  if (!m_persistent) return false;
  auto done = std::make_shared<std::promise<bool>>();
  auto finished = done->get_future();
  // After a timeout this thread may still be running when the function has returned, so it shares
  // ownership of the backend and the promise. A lambda passed in must likewise capture nothing by
  // reference.
  std::thread([backend = m_backend, done, call = std::forward<Call>(call)]() mutable {
    std::lock_guard lock(backend->mutex);
    done->set_value(call(*backend->impl));
  }).detach();
  // get is reached only when the result is ready, as it would otherwise block past the limit. A
  // future taken from a promise, unlike one from std::async, does not block when destroyed.
  if (finished.wait_for(m_limit) == std::future_status::ready && finished.get()) return true;
  m_persistent = false;
  return false;
}

bool CredentialStore::persistent() const {
  std::lock_guard lock(m_mutex);
  return m_persistent;
}

// m_mutex is held across each backend call: the calls of the page must take effect in the order
// they were made, so a read always sees the latest write.
Status CredentialStore::write(std::string_view key, base::Secret value) {
  if (auto valid = check_key(key); !valid) return valid;
  std::lock_guard lock(m_mutex);
  const std::string name(key);
  // The lambda takes a copy of the value, leaving the original for m_memory if the backend call
  // fails.
  if (bounded([name, value](SecretBackend& backend) {
        return backend.store(name, value).has_value();
      })) {
    return {};
  }
  m_memory.insert_or_assign(name, std::move(value));
  return {};
}

Result<std::optional<base::Secret>> CredentialStore::read(std::string_view key) {
  if (auto valid = check_key(key); !valid) return fail(valid.error());
  std::lock_guard lock(m_mutex);
  // The lookup fills a shared slot instead of a local, because a late call may still write to it
  // after read has returned.
  auto found = std::make_shared<std::optional<base::Secret>>();
  const std::string name(key);
  if (bounded([name, found](SecretBackend& backend) {
        auto value = backend.lookup(name);
        if (!value) return false;
        *found = std::move(*value);
        return true;
      })) {
    return *found;
  }
  const auto it = m_memory.find(key);
  if (it == m_memory.end()) return std::optional<base::Secret>();
  return std::optional<base::Secret>(it->second);
}

Status CredentialStore::remove(std::string_view key) {
  if (auto valid = check_key(key); !valid) return valid;
  std::lock_guard lock(m_mutex);
  const std::string name(key);
  // The backend's outcome is not reported. If clear fails, the store falls back to memory, where
  // the key is already gone, so later reads find nothing.
  m_memory.erase(name);
  bounded([name](SecretBackend& backend) { return backend.clear(name).has_value(); });
  return {};
}

Status CredentialStore::replace_if_equal(std::string_view key, const base::Secret& expected,
                                         base::Secret replacement) {
  auto current = read(key);
  if (!current) return fail(current.error());
  // A missing or different credential is left alone and still counts as success, so the Status
  // does not tell whether the replacement was stored.
  if (!*current || !(**current == expected)) return {};
  return write(key, std::move(replacement));
}

Result<nlohmann::ordered_json> credential_write(const base::CommandArgs& args,
                                                CredentialStore& store) {
  auto key = args.text("key");
  if (!key) return fail(key.error());
  auto value = args.text("value");
  if (!value) return fail(value.error());
  if (auto written = store.write(*key, base::Secret(std::move(*value))); !written) {
    return fail(written.error());
  }
  return nullptr;
}

Result<nlohmann::ordered_json> credential_read(const base::CommandArgs& args,
                                               CredentialStore& store) {
  auto key = args.text("key");
  if (!key) return fail(key.error());
  auto value = store.read(*key);
  if (!value) return fail(value.error());
  nlohmann::ordered_json answer;
  answer["value"] = *value ? nlohmann::ordered_json((*value)->reveal()) : nullptr;
  // Asked after the read, since that read may itself have switched the store to memory.
  answer["persistent"] = store.persistent();
  return answer;
}

Result<nlohmann::ordered_json> credential_remove(const base::CommandArgs& args,
                                                 CredentialStore& store) {
  auto key = args.text("key");
  if (!key) return fail(key.error());
  if (auto removed = store.remove(*key); !removed) return fail(removed.error());
  return nullptr;
}

}  // namespace halvora::keyring
