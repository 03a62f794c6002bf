/*
 * Keeps credential values in the Secret Service through libsecret's blocking calls, one item for
 * each combination of application, data directory and key. The factory at the end builds the
 * backend with the first two attributes fixed, and each operation adds the key. Storing first asks
 * whether the default collection is locked, then writes; lookup and clear go straight to the
 * service. Each libsecret error becomes a failed result whose text is taken before the error is
 * freed.
 */
#include "halvora/keyring/secret_service.hpp"

#include <libsecret/secret.h>

#include <string>

namespace halvora::keyring {

namespace {

// The attribute names here must match the names passed in the store, lookup and clear calls, since
// libsecret checks those against the schema. The entry with a null name ends the list. The static
// object gives every call the same pointer.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"com.talmaris.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"app", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"data_dir", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Takes ownership of a GError and gives its message.
std::string take_error(GError* error) {
  // The message is copied before the error that owns it is freed; a null error or message gives
  // "Secret Service: unknown".
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown";
  g_clear_error(&error);
  return "Secret Service: " + text;
}

class SecretServiceBackend final : public SecretBackend {
 public:
  SecretServiceBackend(std::string app, std::string data_dir)
      : m_app(std::move(app)), m_data_dir(std::move(data_dir)) {}

  Status store(std::string_view key, const base::Secret& value) override {
    // A string_view need not end in a null byte, which the C calls rely on, so the key is copied
    // first.
    const std::string key_text(key);
    const std::string label = "Halvora credential " + key_text;
    GError* error = nullptr;
    // Storing into a locked collection would raise an unlock prompt; refuse instead.
    if (auto locked = default_collection_locked(); !locked) {
      return fail(locked.error());
    } else if (*locked) {
      return fail("Secret Service: the default keyring is locked");
    }
    // The attributes are name and value pairs closed by a final nullptr; without it libsecret
    // would read past the arguments. An item that already has these attributes is replaced.
    const gboolean stored = secret_password_store_sync(
        credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.reveal().c_str(),
        nullptr, &error, "app", m_app.c_str(), "data_dir", m_data_dir.c_str(), "key",
        key_text.c_str(), nullptr);
    if (!stored) return fail(take_error(error));
    return {};
  }

  Result<std::optional<base::Secret>> lookup(std::string_view key) override {
    const std::string key_text(key);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(credential_schema(), nullptr, &error, "app",
                                               m_app.c_str(), "data_dir", m_data_dir.c_str(), "key",
                                               key_text.c_str(), nullptr);
    // A null result means either a failure or no such item, so the error is checked first and only
    // then is null taken as absent.
    if (error != nullptr) return fail(take_error(error));
    if (found == nullptr) return std::optional<base::Secret>();
    base::Secret value{std::string(found)};
    secret_password_free(found);
    return std::optional<base::Secret>(std::move(value));
  }

  Status clear(std::string_view key) override {
    const std::string key_text(key);
    GError* error = nullptr;
    // The returned flag is also false when nothing matched, so only the error decides: clearing an
    // absent key succeeds.
    secret_password_clear_sync(credential_schema(), nullptr, &error, "app", m_app.c_str(),
                               "data_dir", m_data_dir.c_str(), "key", key_text.c_str(), nullptr);
    if (error != nullptr) return fail(take_error(error));
    return {};
  }

 private:
  static Result<bool> default_collection_locked() {
    GError* error = nullptr;
    ::SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (service == nullptr) return fail(take_error(error));
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    // Released before the checks below, so that each way out has already given up the service
    // reference.
    g_object_unref(service);
    if (error != nullptr) return fail(take_error(error));
    if (collection == nullptr) return fail("Secret Service: no default keyring");
    const bool locked = secret_collection_get_locked(collection) != FALSE;
    g_object_unref(collection);
    return locked;
  }

  std::string m_app;
  std::string m_data_dir;
};

}  // namespace

std::unique_ptr<SecretBackend> make_secret_service(std::string app_identifier,
                                                   const std::filesystem::path& data_dir) {
  // The directory is compared as text, so two spellings of one path, such as /a/b and /a/./b, lead
  // to separate items.
  return std::make_unique<SecretServiceBackend>(std::move(app_identifier), data_dir.string());
}

}  // namespace halvora::keyring
