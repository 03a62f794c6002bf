// send_with_retry and the page walk against the fake Graph.
#include <gtest/gtest.h>

#include "cloud_fixture.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"

namespace halvora::testing {
namespace {

using fake::Fault;
using nlohmann::json;
using std::chrono::seconds;

// Sends Graph requests through the retry and paging code and checks the result, the waits and the
// number of requests that reached the fake service. RequestsTest looks at single requests, with
// faults placed in front of the seeded users. PagingTest builds on it and serves hand-written
// pages whose links it controls. Log, faults and recorded waits last for a whole test, so the
// retry loops clear or slice them for each case.
class RequestsTest : public CloudTest {
 protected:
  // Five users, an odd number, so that pages of two end with a short one. PagingTest inherits
  // them.
  void SetUp() override {
    auto guard = cloud.lock();
    for (int i = 1; i <= 5; ++i) {
      cloud.source().collection("users").add({{"id", "u" + std::to_string(i)}});
    }
  }
  // Gets a token and sends one request; any retries happen inside send_with_retry. A missing token
  // throws at value() instead of coming back as an error.
  Result<net::Response> get_users() {
    const auto token = auth::get_valid_token(*m_credential).value();
    return graph::send_with_retry(connection,
                                  net::Request::get(graph_url("/v1.0/users")).bearer(token));
  }
  // Counts attempts, including those a fault answered. The query string does not matter for the
  // match.
  std::size_t user_gets() { return cloud.log().count("graph", "GET", "/v1\\.0/users"); }

  std::unique_ptr<auth::SharedCredential> m_credential = source_credential();
};

// Whole seconds are taken as given, a leading plus included, and "0" retries at once. A fraction,
// a negative number, a lone sign, a date or a missing header falls back to 3 seconds, and 100000
// is cut to 300.
TEST_F(RequestsTest, ThrottlingWaitsFollowRetryAfter) {
  struct Case {
    std::optional<std::string> retry_after;
    int status;
    // Empty means that no sleep was recorded at all, not a sleep of zero.
    std::vector<seconds> waits;
  };
  const Case cases[] = {
      {"2", 429, {seconds(2)}},
      {"+7", 429, {seconds(7)}},
      {"0", 429, {}},
      {"1.5", 429, {seconds(3)}},
      {"-1", 429, {seconds(3)}},
      {"+", 429, {seconds(3)}},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 429, {seconds(3)}},
      {std::nullopt, 429, {seconds(3)}},
      {"100000", 429, {seconds(300)}},
      {"1", 503, {seconds(1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retry_after.value_or("absent") + " " + std::to_string(c.status));
    cloud.log().clear();
    // The sleeper keeps the waits of earlier cases, so only those after this mark belong to the
    // current one.
    const auto before = sleeper.waits().size();
    auto fault = Fault::status(c.status).on("graph", "GET", "/v1.0/users");
    // Without a value the header is left out entirely, which differs from sending it empty.
    if (c.retry_after) fault.retry_after(*c.retry_after);
    cloud.faults().add(fault);
    const auto response = get_users();
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->status(), 200);
    // The faulted attempt and one successful retry.
    EXPECT_EQ(user_gets(), 2u);
    // One local copy supplies both iterators of the slice below.
    const auto waits = sleeper.waits();
    const std::vector<std::chrono::milliseconds> made(waits.begin() + before, waits.end());
    EXPECT_EQ(made, std::vector<std::chrono::milliseconds>(c.waits.begin(), c.waits.end()));
  }
}

// The whole output is compared, so the retry that succeeds must print nothing.
TEST_F(RequestsTest, PrintsOneLinePerThrottledAnswer) {
  cloud.faults().add(Fault::status(429).retry_after("2").on("graph", "GET", "/v1.0/users"));
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(get_users().has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Rate limited 429. Sleeping 2 seconds\n");
}

// The budget is six sends: the first and five retries. 429 and 503 draw on it together, so three
// of each use it up and the error names the last status. A 503 counts as throttling only with
// Retry-After; without it the call fails after one send, whereas a 429 falls back to a default
// wait.
TEST_F(RequestsTest, StatusesAndTheRetryBudget) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::string error;
    // Attempts that reach the service; 1 means the status was not retried.
    std::size_t sends;
  };
  const auto graph_404 = R"({"error":{"code":"Request_ResourceNotFound","message":"gone"}})";
  // The error text carries the body as UTF-8: the Latin-1 byte E9 comes out as C3 A9. A status
  // without a known reason phrase, such as 599, gets a placeholder.
  const Case cases[] = {
      {"six 429s",
       {Fault::status(429).retry_after("1").times(6)},
       "Max retries for 429 reached",
       6},
      {"429s then 503s share one budget",
       {Fault::status(429).retry_after("1").times(3), Fault::status(503).retry_after("1").times(3)},
       "Max retries for 503 reached",
       6},
      {"503 without Retry-After",
       {Fault::status(503).body("down", "text/plain")},
       "API Error 503 Service Unavailable: down",
       1},
      {"504", {Fault::status(504).body("", "text/plain")}, "API Error 504 Gateway Timeout: ", 1},
      {"404 Graph error",
       {Fault::status(404).body(graph_404)},
       std::string("API Error 404 Not Found: ") + graph_404,
       1},
      {"599",
       {Fault::status(599).body("x", "text/plain")},
       "API Error 599 <unknown status code>: x",
       1},
      {"latin-1 body",
       {Fault::status(400).body("caf\xE9", "text/plain; charset=iso-8859-1")},
       "API Error 400 Bad Request: caf\xC3\xA9",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud.log().clear();
    // Removes whatever the last case left unused, which would otherwise answer this one.
    cloud.faults().clear();
    // Copied because on() works on the fault and the case is const. They apply in the order added,
    // so the 429s come before the 503s.
    for (auto fault : c.faults) cloud.faults().add(fault.on("graph", "GET", "/v1.0/users"));
    const auto response = get_users();
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().text, c.error);
    EXPECT_EQ(user_gets(), c.sends);
  }
}

TEST_F(RequestsTest, RequestsThatCannotBeCopiedAreNeverSent) {
  // A body of unknown size that ends at once. A stream cannot be replayed for a second attempt, so
  // the request is refused before the first.
  struct Stream final : net::BodySource {
    Result<std::size_t> read(std::span<char>) override { return std::size_t{0}; }
    std::optional<std::uint64_t> size() const override { return std::nullopt; }
  };
  const auto streamed = graph::send_with_retry(
      connection,
      net::Request::put(graph_url("/v1.0/users")).stream_body(std::make_unique<Stream>()));
  EXPECT_EQ(streamed.error().text, "Cannot clone request for retry");
  // The URL has no scheme or host, so no request can be built from it; the caller sees the same
  // error text.
  const auto invalid = graph::send_with_retry(connection, net::Request::get("graph/v1.0/users"));
  EXPECT_EQ(invalid.error().text, "Cannot clone request for retry");
  // Must come before get_users(), whose token and user requests would fill the log.
  EXPECT_TRUE(cloud.log().all().empty());

  // The connection drops without a status, so there is no answer on which to base a wait.
  cloud.faults().add(Fault::drop_connection().on("graph", "GET", "/v1.0/users"));
  EXPECT_EQ(get_users().error().text,
            "error sending request for url (" + graph_url("/v1.0/users") + ")");
  EXPECT_EQ(user_gets(), 1u) << "a transport failure is not retried";
}

class PagingTest : public RequestsTest {
 protected:
  // The page route captures this and reads m_pages, while the cloud sits in a base class and is
  // destroyed later. The pages are therefore emptied under the lock first.
  ~PagingTest() override {
    auto lock = cloud.lock();
    m_pages.clear();
  }

  // Serves `pages` at /v1.0/pages/{n}; "{next}" in a page stands for the next page's URL.
  void serve(std::vector<json> pages) {
    auto lock = cloud.lock();
    m_pages = std::move(pages);
    // Each serve() call registers the route again, but every handler reads the current m_pages, so
    // the latest pages are the ones served.
    cloud.graph().route("GET", R"(/v1\.0/pages/(\d+))", [this](fake::Call& call) {
      const auto n = std::stoul(call.param(1));
      // A copy, so that m_pages keeps its placeholder when the link is filled in.
      auto page = m_pages.at(n);
      // Only the exact placeholder is replaced. Real URLs, null and numbers go out as written,
      // which the malformed-link cases need.
      if (page.value("@odata.nextLink", json()) == "{next}") {
        page["@odata.nextLink"] = graph_url("/v1.0/pages/" + std::to_string(n + 1));
      }
      call.reply_json(200, page);
    });
  }
  std::string first_page() const { return graph_url("/v1.0/pages/0"); }

  std::vector<json> m_pages;
};

// A page without a usable value array adds nothing but does not stop the walk; only the next link
// decides that. A link that is null or a number ends the listing normally, without an error.
TEST_F(PagingTest, PageShapes) {
  struct Case {
    const char* name;
    std::vector<json> pages;
    json expected;
  };
  // In nlohmann::json a braced list of string-keyed pairs becomes an object, so {{"a", 1}} is the
  // value that is not an array.
  const Case cases[] = {
      {"three pages in order",
       {{{"value", {1, 2}}, {"@odata.nextLink", "{next}"}},
        {{"value", {3}}, {"@odata.nextLink", "{next}"}},
        {{"value", {4}}}},
       {1, 2, 3, 4}},
      {"empty first page", {{{"value", json::array()}}}, json::array()},
      {"no value, still a next link", {{{"@odata.nextLink", "{next}"}}, {{"value", {5}}}}, {5}},
      {"value not an array", {{{"value", {{"a", 1}}}}}, json::array()},
      {"null next link ends", {{{"value", {1}}, {"@odata.nextLink", nullptr}}}, {1}},
      {"numeric next link ends", {{{"value", {1}}, {"@odata.nextLink", 7}}}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.pages);
    const auto all =
        graph::fetch_all_pages(graph::Service(connection, *m_credential), first_page());
    ASSERT_TRUE(all.has_value()) << all.error();
    EXPECT_EQ(json(*all), c.expected);
  }
}

TEST_F(PagingTest, RealCollectionPagesWithTop) {
  const auto all = graph::fetch_all_pages(graph::Service(connection, *m_credential),
                                          graph_url("/v1.0/users?$top=2"));
  ASSERT_TRUE(all.has_value()) << all.error();
  ASSERT_EQ(all->size(), 5u);
  // The last user at index 4 shows that the pages were joined in order.
  EXPECT_EQ(all->at(4)["id"], "u5");
  // Five users in twos: pages of 2, 2 and 1.
  EXPECT_EQ(user_gets(), 3u);
}

// The first page carries both a next link and a delta link. Its delta link must be ignored,
// because one taken before the end would not cover the remaining pages.
TEST_F(PagingTest, OnlyTheLastPageDeltaLinkIsHandedBack) {
  serve({{{"value", {1}}, {"@odata.nextLink", "{next}"}, {"@odata.deltaLink", "early"}},
         {{"value", {2}}, {"@odata.deltaLink", graph_url("/v1.0/delta?token=abc")}}});
  std::vector<json> seen;
  const auto end = graph::for_each_page(graph::Service(connection, *m_credential), first_page(),
                                        [&](std::vector<json> values) -> Status {
                                          // The callback gets one page of values at a time and has
                                          // to collect them itself.
                                          seen.insert(seen.end(), values.begin(), values.end());
                                          return {};
                                        });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->delta_link, graph_url("/v1.0/delta?token=abc"));
  EXPECT_EQ(json(seen), json({1, 2}));

  // An error from the callback ends the walk and is returned unchanged.
  const auto stopped =
      graph::for_each_page(graph::Service(connection, *m_credential), first_page(),
                           [](std::vector<json>) -> Status { return fail("full"); });
  EXPECT_EQ(stopped.error().text, "full");
}

// A failure on a later page returns the error alone, so a caller cannot mistake the pages already
// read for the full list.
TEST_F(PagingTest, FailuresDiscardWhatWasRead) {
  serve({{{"value", {1}}, {"@odata.nextLink", "{next}"}},
         {{"value", {2}}, {"@odata.nextLink", "{next}"}},
         {{"value", {3}}}});
  cloud.faults().add(
      Fault::status(500).body("boom", "text/plain").on("graph", "GET", "/v1.0/pages/1"));
  EXPECT_EQ(graph::fetch_all_pages(graph::Service(connection, *m_credential), first_page()).error().text,
            "API Error 500 Internal Server Error: boom");

  // The fault on page 1 is used up, so this walk gets as far as page 2. Its status is 200, and the
  // failure comes from decoding the body.
  cloud.faults().add(
      Fault::status(200).body("{not json", "application/json").on("graph", "GET", "/v1.0/pages/2"));
  EXPECT_EQ(graph::fetch_all_pages(graph::Service(connection, *m_credential), first_page()).error().text,
            "error decoding response body for url (" + graph_url("/v1.0/pages/2") + ")");

  // A wrong secret yields no token, yet the request is still sent and the error comes from Graph's
  // own 401.
  auto refused = credential(fake::k_source_tenant, "source-app", "wrong");
  const auto unauthorised =
      graph::fetch_all_pages(graph::Service(connection, *refused), first_page());
  EXPECT_TRUE(unauthorised.error().text.starts_with("API Error 401 Unauthorized: "));
  // Sent as "Bearer " with the empty token; the server trims the trailing space.
  EXPECT_EQ(cloud.log().matching("graph", "GET", ".*").back().header("Authorization"), "Bearer");
}

TEST_F(PagingTest, EveryPageAsksForAFreshToken) {
  // Each page takes 400 seconds, so a listing of 12 pages outlives the first token.
  cloud.graph().route("GET", R"(/v1\.0/slow/(\d+))", [this](fake::Call& call) {
    const auto n = std::stoul(call.param(1));
    // Time moves inside the handler, while the listing is running: 12 pages add up to 4800
    // seconds.
    clock.advance(std::chrono::seconds(400));
    json page = {{"value", {n}}};
    // Pages 0 to 10 link onward and page 11 ends the listing, which makes 12.
    if (n < 11) page["@odata.nextLink"] = graph_url("/v1.0/slow/" + std::to_string(n + 1));
    call.reply_json(200, page);
  });
  const auto all =
      graph::fetch_all_pages(graph::Service(connection, *m_credential), graph_url("/v1.0/slow/0"));
  ASSERT_TRUE(all.has_value()) << all.error();
  EXPECT_EQ(all->size(), 12u);
  // The first token and at least one renewal. A token fetched once before the loop would give a
  // count of 1.
  EXPECT_GE(cloud.log().count("identity", "POST", ".*"), 2u);
}

// Every page request carries the bearer token, so following a link to another host would hand the
// token over. A page that links to itself would keep the walk going forever.
TEST_F(PagingTest, LinksToAnotherHostOrToTheSamePageAreRefused) {
  struct Case {
    std::string link;
    std::string error;
    // Log name of the fake host that must stay untouched; empty where the link has no other fake
    // host to check.
    const char* other_host;
  };
  // The errors quote the link without its query, so the $skiptoken value does not appear in the
  // text.
  const Case cases[] = {
      {cloud.download().base_url() + "/v1.0/pages/1?$skiptoken=2",
       "Refused a page link to another host: " + cloud.download().base_url() + "/v1.0/pages/1",
       "download"},
      {"https://graph.microsoft.com/v1.0/users?$skiptoken=1",
       "Refused a page link to another host: https://graph.microsoft.com/v1.0/users", ""},
      {graph_url("/v1.0/pages/0"),
       "The page link repeats the page just read: " + graph_url("/v1.0/pages/0"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // The link is not the placeholder, so the route sends it unchanged.
    serve({{{"value", {1}}, {"@odata.nextLink", c.link}}});
    const auto all =
        graph::fetch_all_pages(graph::Service(connection, *m_credential), first_page());
    ASSERT_FALSE(all.has_value());
    EXPECT_EQ(all.error().text, c.error);
    // The error alone could also follow a request already made; the empty log shows that the link
    // was refused before sending.
    if (*c.other_host != '\0') {
      EXPECT_EQ(cloud.log().count(c.other_host, "", ".*"), 0u);
    }
  }
}

}  // namespace
}  // namespace halvora::testing
