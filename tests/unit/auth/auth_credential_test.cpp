/*
 * Checks how read_auth_credential turns a JSON value into one of two kinds of credential, and the
 * exact texts of its refusals. The value may be an object with a "type" member or an array that
 * starts with the type. The last test hands the same function to CommandArgs::read, which puts the
 * key and the command in front of the reader's message, and then checks that printed secrets do
 * not show their text.
 */
#include "halvora/auth/auth_credential.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "halvora/base/json_args.hpp"

namespace halvora::auth {
namespace {

using nlohmann::json;

TEST(ReadAuthCredential, AcceptsBothVariantsAndBothForms) {
  struct Case {
    const char* value;
    CredentialKind kind;
    const char* secret;  // client secret or refresh token
    std::uint64_t expires_at;
  };
  // Empty strings are accepted, "type" may stand last, and unknown members are ignored. The number
  // 5 as client_secret does no harm in a DeviceCode object because that kind does not use the
  // member. The array form lists the type, tenant, client, secret, token and expiry in that order.
  // 18446744073709551615 is 2^64 - 1, the largest value expires_at can hold.
  const Case cases[] = {
      {R"({"type":"ClientSecret","tenant_id":"","client_id":"","client_secret":"","token":"",
           "expires_at":0})",
       CredentialKind::client_secret, "", 0},
      {R"({"tenant_id":"t","client_id":"c","refresh_token":"r","token":"a",
           "expires_at":18446744073709551615,"extra":[1],"type":"DeviceCode"})",
       CredentialKind::device_code, "r", 18446744073709551615ULL},
      {R"({"type":"DeviceCode","tenant_id":"t","client_id":"c","refresh_token":"r",
           "client_secret":5,"token":"a","expires_at":7})",
       CredentialKind::device_code, "r", 7},
      {R"(["ClientSecret","t","c","s","a",9])", CredentialKind::client_secret, "s", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto credential = read_auth_credential(json::parse(c.value));
    ASSERT_TRUE(credential.has_value()) << credential.error();
    EXPECT_EQ(credential->kind, c.kind);
    // The expected secret lives in a different member for each kind, so the case's kind picks the
    // one to compare.
    const auto& secret = c.kind == CredentialKind::client_secret ? credential->client_secret
                                                                 : credential->refresh_token;
    EXPECT_EQ(secret.reveal(), c.secret);
    EXPECT_EQ(credential->expires_at, c.expires_at);
  }
}

TEST(ReadAuthCredential, RefusesWithTheReaderMessages) {
  struct Case {
    const char* value;
    const char* error;
  };
  // An expiry of 2^64 no longer fits an integer, so the JSON parser stores it as a floating point
  // number and the message says so. Array lengths are counted without the type:
  // ["DeviceCode","t","c"] has length 2, and seven elements have length 6. An empty array lacks
  // even the type, and that is reported before its length.
  const Case cases[] = {
      {R"("text")",
       "invalid type: string \"text\", expected internally tagged enum AuthCredential"},
      {R"({"tenant_id":"t"})", "missing field `type`"},
      {R"({"type":"clientSecret"})",
       "unknown variant `clientSecret`, expected `ClientSecret` or `DeviceCode`"},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"type":"ClientSecret","tenant_id":"t","client_id":"c","token":"a","expires_at":1})",
       "missing field `client_secret`"},
      {R"({"type":"ClientSecret","tenant_id":"t","client_id":"c","client_secret":"s","token":"a",
           "expires_at":1.5e9})",
       "invalid type: floating point `1500000000.0`, expected u64"},
      {R"({"type":"ClientSecret","tenant_id":"t","client_id":"c","client_secret":"s","token":"a",
           "expires_at":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"ClientSecret","tenant_id":"t","client_id":"c","client_secret":"s","token":"a",
           "expires_at":18446744073709551616})",
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {R"({"type":"DeviceCode","tenant_id":"t","client_id":"c","refresh_token":"r","token":null,
           "expires_at":1})",
       "invalid type: null, expected a string"},
      {R"([])", "missing field `type`"},
      {R"(["DeviceCode","t","c"])",
       "invalid length 2, expected struct variant AuthCredential::DeviceCode with 5 elements"},
      {R"(["ClientSecret","t","c","s","a",1,2])",
       "invalid length 6, expected 5 elements in sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto credential = read_auth_credential(json::parse(c.value));
    ASSERT_FALSE(credential.has_value());
    EXPECT_EQ(credential.error().text, c.error);
  }
}

TEST(ReadAuthCredential, ArgumentErrorNamesTheKeyAndSecretsDoNotPrint) {
  const auto args = json::parse(R"({"sourceAuth":{"type":"ClientSecret"}})");
  const base::CommandArgs reader(args, "start_migration");
  // Only the type is given, so the first field found missing is tenant_id.
  EXPECT_EQ(reader.read("sourceAuth", read_auth_credential).error().text,
            "invalid args `sourceAuth` for command `start_migration`: missing field `tenant_id`");
  // The key itself is absent here, and the message is about the key, not about a field of the
  // credential.
  EXPECT_EQ(reader.read("destAuth", read_auth_credential).error().text,
            "invalid args `destAuth` for command `start_migration`: command start_migration "
            "missing required key destAuth");

  const auto credential = read_auth_credential(json::parse(
      R"({"type":"ClientSecret","tenant_id":"t","client_id":"c","client_secret":"hunter2",
          "token":"tok","expires_at":1})"));
  std::ostringstream printed;
  printed << credential->client_secret << credential->token;
  // Both secrets went to one stream, so each search covers the two outputs. Whatever is printed in
  // their place must not contain "tok" either, or the second check fails.
  EXPECT_EQ(printed.str().find("hunter2"), std::string::npos);
  EXPECT_EQ(printed.str().find("tok"), std::string::npos);
}

}  // namespace
}  // namespace halvora::auth
