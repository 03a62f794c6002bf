/*
 * Turns a JSON value into an AuthCredential, from an object tagged by "type" or an array that
 * starts with the tag. Both readers look the tag up in k_variants, then hand the values to fill
 * with their field's position in that table. The first problem found ends the reading, and its
 * text is the error.
 */
#include "halvora/auth/auth_credential.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "halvora/base/json_args.hpp"

namespace halvora::auth {

namespace {

constexpr std::size_t k_field_count = 5;

struct Variant {
  CredentialKind kind;
  std::string_view name;
  std::array<std::string_view, k_field_count> fields;  // declaration order
};

// Positions matter: fill stores by index and takes the last as expires_at, and the array form
// follows this order.
constexpr std::array<Variant, 2> k_variants = {{
    {CredentialKind::client_secret,
     "ClientSecret",
     {"tenant_id", "client_id", "client_secret", "token", "expires_at"}},
    {CredentialKind::device_code,
     "DeviceCode",
     {"tenant_id", "client_id", "refresh_token", "token", "expires_at"}},
}};

Result<const Variant*> read_variant(const nlohmann::json& tag) {
  if (!tag.is_string()) return fail(base::invalid_type(tag, "variant identifier"));
  const auto& name = tag.get_ref<const std::string&>();
  for (const auto& variant : k_variants) {
    // The pointer stays valid after the return, since k_variants has static storage.
    if (variant.name == name) return &variant;
  }
  return fail(base::unknown_variant(name, "`ClientSecret` or `DeviceCode`"));
}

// Fills the field at `index` of the variant from `value`.
Status fill(AuthCredential& credential, std::size_t index, const nlohmann::json& value) {
  // expires_at is the one number; the fields before it are read as strings.
  if (index == k_field_count - 1) {
    auto expires = base::read_u64(value);
    if (!expires) return fail(expires.error());
    credential.expires_at = *expires;
    return {};
  }
  auto text = base::read_string(value);
  if (!text) return fail(text.error());
  switch (index) {
    case 0:
      credential.tenant_id = std::move(*text);
      break;
    case 1:
      credential.client_id = std::move(*text);
      break;
    case 2:
      // Index 2 is where the variants differ; the other variant's secret stays as constructed.
      if (credential.kind == CredentialKind::client_secret) {
        credential.client_secret = base::Secret(std::move(*text));
      } else {
        credential.refresh_token = base::Secret(std::move(*text));
      }
      break;
    default:
      credential.token = base::Secret(std::move(*text));
      break;
  }
  return {};
}

Result<AuthCredential> read_object(const nlohmann::json& object) {
  const auto tag = object.find("type");
  if (tag == object.end()) return fail(base::missing_field("type"));
  auto variant = read_variant(*tag);
  if (!variant) return fail(variant.error());
  AuthCredential credential;
  credential.kind = (*variant)->kind;
  std::array<bool, k_field_count> filled{};
  for (const auto& [key, value] : object.items()) {
    for (std::size_t i = 0; i < k_field_count; ++i) {
      // A key that matches no field, "type" among them, is passed over without an error.
      if ((*variant)->fields[i] != key) continue;
      if (auto ok = fill(credential, i, value); !ok) return fail(ok.error());
      filled[i] = true;
    }
  }
  // Checked in table order, so when several fields are absent the first of them is named.
  for (std::size_t i = 0; i < k_field_count; ++i) {
    if (!filled[i]) return fail(base::missing_field((*variant)->fields[i]));
  }
  return credential;
}

Result<AuthCredential> read_array(const nlohmann::json& array) {
  if (array.empty()) return fail(base::missing_field("type"));
  auto variant = read_variant(array[0]);
  if (!variant) return fail(variant.error());
  AuthCredential credential;
  credential.kind = (*variant)->kind;
  const std::size_t count = array.size() - 1;
  // Values are read before the length is judged, so a wrong type among the first five is reported
  // ahead of a wrong count.
  for (std::size_t i = 0; i < count && i < k_field_count; ++i) {
    if (auto ok = fill(credential, i, array[i + 1]); !ok) return fail(ok.error());
  }
  // count leaves out the tag: ["DeviceCode","t","c"] has count 2 and gives "invalid length 2".
  if (count < k_field_count) {
    return fail("invalid length " + std::to_string(count) +
                ", expected struct variant AuthCredential::" + std::string((*variant)->name) +
                " with 5 elements");
  }
  if (count > k_field_count) {
    return fail("invalid length " + std::to_string(count) + ", expected 5 elements in sequence");
  }
  return credential;
}

}  // namespace

Result<AuthCredential> read_auth_credential(const nlohmann::json& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return fail(base::invalid_type(value, "internally tagged enum AuthCredential"));
}

}  // namespace halvora::auth
