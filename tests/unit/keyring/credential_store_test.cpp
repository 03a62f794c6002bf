/*
 * Drives the credential store over three kinds of backend: none at all, a scripted one that fails
 * or stalls, and a real Secret Service in a private keyring. Values go in through write or
 * replace_if_equal and come back through read, while persistent tells whether the keyring holds
 * them or just this process. The command tests send JSON through the same store and compare the
 * answer text.
 */
#include "halvora/keyring/credential_store.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "halvora/keyring/secret_service.hpp"
#include "private_keyring.hpp"
#include "temp_dir.hpp"

namespace halvora::keyring {
namespace {

using namespace std::chrono_literals;

// A backend that keeps values in a map, failing or answering slowly on demand.
class ScriptedBackend final : public SecretBackend {
 public:
  ScriptedBackend(bool failing, std::chrono::milliseconds delay)
      : m_failing(failing), m_delay(delay) {}
  Status store(std::string_view key, const base::Secret& value) override {
    if (auto ready = answer(); !ready) return ready;
    m_values.insert_or_assign(std::string(key), value);
    return {};
  }
  // A key that was never stored is a success with an empty optional; an error is kept for a
  // keyring that does not answer. The store can thus tell "no value" from "no keyring".
  Result<std::optional<base::Secret>> lookup(std::string_view key) override {
    if (auto ready = answer(); !ready) return fail(ready.error());
    const auto it = m_values.find(std::string(key));
    if (it == m_values.end()) return std::optional<base::Secret>();
    return std::optional<base::Secret>(it->second);
  }
  Status clear(std::string_view key) override {
    if (auto ready = answer(); !ready) return ready;
    m_values.erase(std::string(key));
    return {};
  }

 private:
  // Each operation passes through here before it touches the map, so a failing backend never holds
  // a value. The delay comes first and applies to failures as well.
  Status answer() {
    std::this_thread::sleep_for(m_delay);
    if (m_failing) return fail("no keyring");
    return {};
  }
  bool m_failing;
  std::chrono::milliseconds m_delay;
  std::map<std::string, base::Secret> m_values;
};

// A failed read and an absent value both return nullopt, but the failed read also marks the test
// as failed. A comparison with nullopt therefore passes cleanly only when the key is really
// absent.
std::optional<std::string> read_text(CredentialStore& store, std::string_view key) {
  auto value = store.read(key);
  EXPECT_TRUE(value.has_value());
  if (!value || !*value) return std::nullopt;
  return (*value)->reveal();
}

TEST(CredentialStore_Keys, OnlyTheEightCredentialKeysAreAccepted) {
  // Without a backend the store works from memory, so the outcome depends on the key alone.
  // Matching is exact, so "SourceAuthToken" is refused, and a refused key is an error for read and
  // remove too, not an empty answer.
  CredentialStore store(nullptr);
  struct Case {
    std::string key;
    bool accepted;
  };
  const Case cases[] = {
      {"sourceAuthToken", true},    {"destOutlookToken", true},
      {"sourceClientSecret", true}, {"destRefreshToken", true},
      {"sourceTenantId", false},    {"migrationConfig", false},
      {"SourceAuthToken", false},   {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(is_credential_key(c.key), c.accepted);
    EXPECT_EQ(store.write(c.key, base::Secret("v")).has_value(), c.accepted);
    EXPECT_EQ(store.read(c.key).has_value(), c.accepted);
    EXPECT_EQ(store.remove(c.key).has_value(), c.accepted);
  }
}

TEST(CredentialStore_Fallback, AFailingOrSlowKeyringLeavesTheSessionInMemory) {
  struct Case {
    const char* name;
    bool failing;
    std::chrono::milliseconds delay;
    std::chrono::milliseconds limit;  // generous where the keyring must count as answering
    bool persistent;
  };
  // The slow backend would succeed after 300 ms, but the limit of 50 ms passes first, so it is
  // treated like a failing one. The other two get 10 s so that a busy machine does not turn them
  // into slow ones.
  const Case cases[] = {
      {"working", false, 0ms, 10s, true},
      {"failing", true, 0ms, 10s, false},
      {"slower than the limit", false, 300ms, 50ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CredentialStore store(std::make_unique<ScriptedBackend>(c.failing, c.delay), c.limit);
    ASSERT_TRUE(store.write("sourceAuthToken", base::Secret("token-1")).has_value());
    // The write before this succeeded in each case; a lost keyring shows only here, not as an
    // error to the caller.
    EXPECT_EQ(store.persistent(), c.persistent);
    EXPECT_EQ(read_text(store, "sourceAuthToken"), "token-1");
    ASSERT_TRUE(store.write("sourceAuthToken", base::Secret("token-2")).has_value());
    EXPECT_EQ(read_text(store, "sourceAuthToken"), "token-2");
    ASSERT_TRUE(store.remove("sourceAuthToken").has_value());
    EXPECT_EQ(read_text(store, "sourceAuthToken"), std::nullopt);
    // Later operations do not change the verdict: a store that fell back to memory stays there,
    // and a working one stays persistent.
    EXPECT_EQ(store.persistent(), c.persistent);
  }
}

// The second argument is the value the caller started from, and the third is stored only if the
// key still holds that value.
TEST(CredentialStore_Replace, ARotatedTokenReplacesOnlyTheValueItWasIssuedFor) {
  CredentialStore store(nullptr);
  ASSERT_TRUE(store.write("destRefreshToken", base::Secret("start")).has_value());
  ASSERT_TRUE(
      store.replace_if_equal("destRefreshToken", base::Secret("start"), base::Secret("rotated")));
  EXPECT_EQ(read_text(store, "destRefreshToken"), "rotated");
  // A newer sign-in wrote its own token meanwhile: it stays.
  ASSERT_TRUE(store.write("destRefreshToken", base::Secret("newer")).has_value());
  // A mismatch is not an error: the call succeeds and leaves the stored value alone, so the result
  // does not tell whether anything was replaced.
  ASSERT_TRUE(store.replace_if_equal("destRefreshToken", base::Secret("start"),
                                     base::Secret("rotated-again")));
  EXPECT_EQ(read_text(store, "destRefreshToken"), "newer");
  // After a sign-out nothing comes back.
  ASSERT_TRUE(store.remove("destRefreshToken").has_value());
  ASSERT_TRUE(
      store.replace_if_equal("destRefreshToken", base::Secret("newer"), base::Secret("late")));
  EXPECT_EQ(read_text(store, "destRefreshToken"), std::nullopt);
}

TEST(CredentialStore_Commands, ReadAnswersTheValueAndWhetherItIsKept) {
  CredentialStore store(nullptr);
  const nlohmann::json write_args = {{"key", "sourceClientSecret"}, {"value", "s3cret"}};
  ASSERT_TRUE(credential_write(base::CommandArgs(write_args, "credential_write"), store));
  const nlohmann::json read_args = {{"key", "sourceClientSecret"}};
  auto answer = credential_read(base::CommandArgs(read_args, "credential_read"), store);
  ASSERT_TRUE(answer.has_value());
  // The dumped text fixes both the key order and the false that a store without a keyring reports.
  EXPECT_EQ(answer->dump(), R"({"value":"s3cret","persistent":false})");
  ASSERT_TRUE(credential_remove(base::CommandArgs(read_args, "credential_remove"), store));
  answer = credential_read(base::CommandArgs(read_args, "credential_read"), store);
  // Reading a removed key still succeeds, with null as its value.
  EXPECT_EQ(answer->dump(), R"({"value":null,"persistent":false})");
  const nlohmann::json missing = {{"key", "sourceClientSecret"}};
  auto refused = credential_write(base::CommandArgs(missing, "credential_write"), store);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text.find("invalid args `value` for command `credential_write`"),
            std::string::npos);
}

TEST(CredentialStore_SecretService, ValuesSurviveARestartAndStayWithTheirDataDirectory) {
  // Declared before the stores, so it is destroyed after them and the keyring outlives each store
  // that uses it.
  testing::PrivateKeyring keyring;
  if (!keyring.available()) GTEST_SKIP() << "gnome-keyring or dbus-daemon is not installed";
  testing::TempDir first_dir;
  testing::TempDir second_dir;
  {
    CredentialStore store(make_secret_service("com.example.test", first_dir.path()));
    ASSERT_TRUE(store.write("sourceRefreshToken", base::Secret("refresh-1")).has_value());
    ASSERT_TRUE(store.write("destAuthToken", base::Secret("access-1")).has_value());
    EXPECT_TRUE(store.persistent());
  }
  CredentialStore again(make_secret_service("com.example.test", first_dir.path()));
  EXPECT_EQ(read_text(again, "sourceRefreshToken"), "refresh-1");
  EXPECT_EQ(read_text(again, "destAuthToken"), "access-1");
  EXPECT_TRUE(again.persistent());

  // Same application name, other data directory: the directory is part of what separates the
  // entries, so two profiles do not see each other's tokens.
  CredentialStore other(make_secret_service("com.example.test", second_dir.path()));
  EXPECT_EQ(read_text(other, "sourceRefreshToken"), std::nullopt);

  ASSERT_TRUE(again.remove("sourceRefreshToken").has_value());
  // A third store is needed because the second could answer from its own memory. It shows that the
  // removal reached the keyring and took that one key, leaving destAuthToken in place.
  CredentialStore third(make_secret_service("com.example.test", first_dir.path()));
  EXPECT_EQ(read_text(third, "sourceRefreshToken"), std::nullopt);
  EXPECT_EQ(read_text(third, "destAuthToken"), "access-1");
  EXPECT_TRUE(third.persistent());
}

}  // namespace
}  // namespace halvora::keyring
