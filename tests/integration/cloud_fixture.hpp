#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_clock.hpp"
#include "fake_cloud.hpp"
#include "halvora/auth/shared_credential.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/net/http_client.hpp"

namespace halvora::testing {

// A side's `sourceAuth`/`destAuth` argument as the page sends it, with no token yet.
inline nlohmann::json credential_json(const std::string& tenant, const std::string& client,
                                      const std::string& secret) {
  return {{"type", "ClientSecret"},  {"tenant_id", tenant}, {"client_id", client},
          {"client_secret", secret}, {"token", ""},         {"expires_at", 0}};
}
inline nlohmann::json source_auth_json() {
  return credential_json(fake::k_source_tenant, "source-app", "source-secret");
}
inline nlohmann::json destination_auth_json() {
  return credential_json(fake::k_destination_tenant, "destination-app", "destination-secret");
}

// The fake cloud on loopback, real libcurl, and a fake clock that the recording sleeper moves,
// so Retry-After and retry pauses take no time while tokens still age.
class CloudTest : public ::testing::Test {
 protected:
  FakeClock clock;
  fake::FakeCloud cloud{clock};
  base::Settings settings = cloud.settings();
  net::HttpClient http;
  RecordingSleeper sleeper{&clock};
  graph::Connection connection{http, sleeper};

  // A client-secret credential of a side with no token yet, so its first use signs in.
  std::unique_ptr<auth::SharedCredential> credential(const std::string& tenant,
                                                     const std::string& client,
                                                     const std::string& secret) {
    auth::AuthCredential record;
    record.kind = auth::CredentialKind::client_secret;
    record.tenant_id = tenant;
    record.client_id = client;
    record.client_secret = base::Secret(secret);
    return std::make_unique<auth::SharedCredential>(std::move(record), settings, clock);
  }
  std::unique_ptr<auth::SharedCredential> source_credential() {
    return credential(fake::k_source_tenant, "source-app", "source-secret");
  }
  std::unique_ptr<auth::SharedCredential> destination_credential() {
    return credential(fake::k_destination_tenant, "destination-app", "destination-secret");
  }

  std::string graph_url(const std::string& path) const { return settings.graph_url + path; }
};

}  // namespace halvora::testing
