// Token upkeep against the fake identity platform.
#include <thread>
#include <vector>

#include "cloud_fixture.hpp"

namespace halvora::testing {
namespace {

using auth::Resource;
using fake::Fault;

// This is matched as a pattern, so the dot is escaped. It covers the source tenant's endpoint
// only; device code requests in these tests go to /common or /organizations and need their own
// path.
constexpr auto k_token_path = "/source-tenant/oauth2/v2\\.0/token";

// Each test puts a credential in a chosen state, asks get_valid_token for a token, and judges the
// outcome by the token returned and the token POSTs in the fake's log. Credentials share the
// fixture's clock, so advancing it ages a token without real waiting.
class TokenUpkeepTest : public CloudTest {
 protected:
  // The kind stays at its default, which refreshes with the client secret. An expires_at of 0
  // forces a refresh on the first call, and a wrong secret makes that refresh fail.
  std::unique_ptr<auth::SharedCredential> holding(std::string token, std::uint64_t expires_at,
                                                  std::string secret = "source-secret") {
    auth::AuthCredential record;
    record.tenant_id = fake::k_source_tenant;
    record.client_id = "source-app";
    record.client_secret = base::Secret(std::move(secret));
    record.token = base::Secret(std::move(token));
    record.expires_at = expires_at;
    return std::make_unique<auth::SharedCredential>(std::move(record), settings, clock);
  }
  // No access token or expiry is set, so the first get_valid_token has to refresh. An empty tenant
  // is sent to /common.
  std::unique_ptr<auth::SharedCredential> device_code(std::string tenant, std::string refresh) {
    auth::AuthCredential record;
    record.kind = auth::CredentialKind::device_code;
    record.tenant_id = std::move(tenant);
    record.client_id = "public-app";
    record.refresh_token = base::Secret(std::move(refresh));
    return std::make_unique<auth::SharedCredential>(std::move(record), settings, clock);
  }
  // Counts requests since the log was last cleared, refused ones included.
  std::size_t refreshes(const std::string& path = k_token_path) {
    return cloud.log().count("identity", "POST", path);
  }
};

TEST_F(TokenUpkeepTest, RefreshesOnlyWithinFiveMinutesOfExpiry) {
  struct Case {
    std::int64_t seconds_left;  // expires_at - now; a large negative value means 0
    bool refresh;
  };
  // The limit is inclusive: 300 seconds left refreshes, 301 does not.
  const Case cases[] = {{301, false}, {3000, false}, {300, true}, {1, true}, {-1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds_left);
    // The cases share one log, so it is emptied to let each expect exactly 0 or 1.
    cloud.log().clear();
    const auto expires = c.seconds_left < 0 ? 0 : clock.unix_seconds() + c.seconds_left;
    auto credential = holding("page-token", expires);
    const auto token = auth::get_valid_token(*credential);
    ASSERT_TRUE(token.has_value()) << token.error();
    EXPECT_EQ(refreshes(), c.refresh ? 1u : 0u);
    EXPECT_EQ(token->reveal() == "page-token", !c.refresh);
  }
}

TEST_F(TokenUpkeepTest, ShortLifetimeRefreshesAgainAndFailureLeavesTheCredential) {
  // The fault answers one request. Its 200 second lifetime is already inside the 300 second
  // window, so the next call refreshes again although the clock has not moved, and gets the fake's
  // own token.
  cloud.faults().add(Fault::status(200)
                         .body(R"({"access_token":"short","expires_in":200})")
                         .on("identity", "POST", k_token_path));
  auto credential = holding("", 0);
  EXPECT_EQ(auth::get_valid_token(*credential)->reveal(), "short");
  EXPECT_NE(auth::get_valid_token(*credential)->reveal(), "short");
  EXPECT_EQ(refreshes(), 2u);

  auto refused = holding("page-token", 0, "wrong-secret");
  EXPECT_EQ(auth::get_valid_token(*refused).error().text, "Failed to refresh client secret token");
  // The second call fails the same way because the first stored nothing. Each makes one request,
  // which takes the count from 2 to 4.
  EXPECT_EQ(auth::get_valid_token(*refused).error().text, "Failed to refresh client secret token");
  EXPECT_EQ(refreshes(), 4u);
}

TEST_F(TokenUpkeepTest, TenThreadsOnAStaleTokenMakeOneRefresh) {
  // The delay keeps the first refresh in flight while the other threads arrive, so they have to
  // wait for its result instead of starting their own.
  cloud.faults().add(Fault::latency(std::chrono::milliseconds(20)).on("identity", "POST", ".*"));
  auto credential = holding("stale", clock.unix_seconds() + 10);
  std::vector<std::string> tokens(10);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Each thread writes only its own element of a vector sized beforehand, so no lock is needed.
    // The index is captured by value because the loop goes on changing it.
    threads.emplace_back([&, i] { tokens[i] = auth::get_valid_token(*credential)->reveal(); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(refreshes(), 1u);
  for (const auto& token : tokens) EXPECT_EQ(token, tokens.front());
  EXPECT_NE(tokens.front(), "stale");
}

TEST_F(TokenUpkeepTest, DeviceCodeRefreshKeepsOrRotatesTheRefreshToken) {
  const auto first = cloud.issue_refresh_token(fake::k_source_tenant, "public-app");
  auto credential = device_code("", first);
  ASSERT_TRUE(auth::get_valid_token(*credential).has_value());
  // The fake rotates refresh tokens; the next refresh must send the new one.
  clock.advance(std::chrono::hours(1));
  ASSERT_TRUE(auth::get_valid_token(*credential).has_value());
  // An hour is enough to make the first token stale, so two requests are expected: one with the
  // original refresh token and one with its replacement.
  const auto sent = cloud.log().matching("identity", "POST", "/common/oauth2/v2\\.0/token");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].body_start.find("refresh_token=" + first), std::string::npos);
  EXPECT_EQ(sent[1].body_start.find("refresh_token=" + first), std::string::npos);
  EXPECT_EQ(sent[0].body_start.find("scope"), std::string::npos);

  // An answer without a refresh token keeps the one in hand.
  auto kept = device_code("organizations", first);
  // This answer also lacks expires_in, yet after an hour the next call must still refresh, and
  // must send the same refresh token.
  cloud.faults().add(
      Fault::status(200).body(R"({"access_token":"a"})").on("identity", "POST", ".*"));
  ASSERT_TRUE(auth::get_valid_token(*kept).has_value());
  clock.advance(std::chrono::hours(1));
  ASSERT_TRUE(auth::get_valid_token(*kept).has_value());
  // The log still holds the /common requests from above; this path picks out the second
  // credential's.
  const auto again = cloud.log().matching("identity", "POST", "/organizations/.*");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NE(again[1].body_start.find("refresh_token=" + first), std::string::npos);

  auto empty = device_code("", "");
  EXPECT_EQ(auth::get_valid_token(*empty).error().text, "Failed to refresh device code token");
}

TEST_F(TokenUpkeepTest, EachResourceHasItsOwnTokenAndGraphRefusesOthers) {
  auto credential = holding("", 0);
  const auto graph = auth::get_valid_token(*credential);
  const auto powerbi = auth::get_valid_token(*credential, Resource::powerbi);
  const auto exchange = auth::get_valid_token(*credential, Resource::exchange);
  // All three results are checked before any is dereferenced.
  ASSERT_TRUE(graph && powerbi && exchange);
  EXPECT_EQ(cloud.check_token(powerbi->reveal())->resource, fake::k_powerbi_resource);
  EXPECT_EQ(cloud.check_token(exchange->reveal())->resource, fake::k_exchange_resource);
  // Asking for Graph again after the other two returns the first token, so four calls make three
  // refreshes.
  EXPECT_EQ(auth::get_valid_token(*credential)->reveal(), graph->reveal());
  EXPECT_EQ(refreshes(), 3u);

  const auto users = graph_url("/v1.0/users");
  EXPECT_EQ(http.send(net::Request::get(users).bearer(*graph))->status(), 200);
  EXPECT_EQ(http.send(net::Request::get(users).bearer(*powerbi))->status(), 401);
  // The old token is passed directly to the client, so nothing renews it and Graph refuses it once
  // its hour is over.
  clock.advance(std::chrono::seconds(3600));
  EXPECT_EQ(http.send(net::Request::get(users).bearer(*graph))->status(), 401);
}

}  // namespace
}  // namespace halvora::testing
