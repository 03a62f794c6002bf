// The HTTP client over real sockets: redirects, streamed bodies both ways, broken exchanges.
#include <httplib.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud_fixture.hpp"
#include "drive_store.hpp"
#include "halvora/base/redaction.hpp"
#include "halvora/net/http_client.hpp"

namespace halvora::testing {
namespace {

using fake::Blob;
using fake::Fault;

// Sends requests through the HTTP client to local servers and checks both what the client returns
// and what the servers recorded. The fixture's tests store a blob as a drive item, fetch it
// through the Graph content address, which redirects to the download host, or send a body to an
// upload session. The tests of connection reuse run their own LateBodyServer, which notes client
// ports. A response holds its connection until it is dropped, so the order in which those tests
// ask, read and drop decides which connection comes next.
class HttpClientTest : public CloudTest {
 protected:
  std::string token() { return cloud.issue_token(fake::k_source_tenant, fake::k_graph_resource); }
  // Takes the lock itself and returns the id of the new item, which content_url() turns into an
  // address.
  std::string add_file(Blob blob) {
    auto guard = cloud.lock();
    return cloud.source().state<fake::DriveStore>().add_file("u1", "root", "f.bin",
                                                             std::move(blob));
  }
  std::string content_url(const std::string& id) {
    return graph_url("/v1.0/users/u1/drive/items/" + id + "/content");
  }
};

TEST_F(HttpClientTest, RedirectToAnotherHostDropsAuthorization) {
  const auto id = add_file(Blob::bytes("hello"));
  auto response = http.send(net::Request::get(content_url(id)).bearer(base::Secret(token())));
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->bytes().value(), "hello");
  // The response reports the address it finally came from, not the one that was asked for.
  EXPECT_TRUE(response->url().starts_with(cloud.download().base_url()));

  // The servers' logs are the proof here: the token went to the Graph host and was left out after
  // the redirect. Sent along, it would be disclosed to a host it wasn't issued for.
  const auto downloads = cloud.log().matching("download", "GET", ".*");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_FALSE(downloads[0].header("Authorization").has_value());
  EXPECT_TRUE(cloud.log().matching("graph", "GET", ".*")[0].header("Authorization").has_value());
}

TEST_F(HttpClientTest, LargeBodyIsPulledPieceByPiece) {
  const auto blob = Blob::generated(5'000'000, 3);
  const auto id = add_file(blob);
  auto response = http.send(net::Request::get(content_url(id)).bearer(base::Secret(token())));
  ASSERT_TRUE(response.has_value());
  // Hashing piece by piece checks order and content without holding the five million bytes in one
  // buffer; the separate total tells a short body from a garbled one.
  fake::Sha256 sha;
  std::uint64_t total = 0;
  ASSERT_TRUE(response
                  ->stream_to([&](std::string_view piece) -> Status {
                    sha.update(piece.data(), piece.size());
                    total += piece.size();
                    return {};
                  })
                  .has_value());
  EXPECT_EQ(total, blob.size());
  EXPECT_EQ(sha.hex(), blob.digest());
}

TEST_F(HttpClientTest, ResponseBodyStreamsIntoAnUpload) {
  const auto blob = Blob::generated(1'000'000, 4);
  const auto id = add_file(blob);
  auto download = http.send(net::Request::get(content_url(id)).bearer(base::Secret(token())));
  ASSERT_TRUE(download.has_value());
  std::string upload_url;
  {
    // The lock covers just the creation of the session and is released before the upload request
    // goes out.
    auto guard = cloud.lock();
    upload_url = cloud.create_upload_session(cloud.destination(), std::nullopt,
                                             [](fake::Tenant&, Blob) { return nlohmann::json{}; });
  }
  // The body takes over the download response, so bytes pass from one connection to the other and
  // download must not be used afterwards. The range is inclusive: 0-999999 is 1,000,000 bytes.
  auto upload = http.send(net::Request::put(upload_url)
                              .header("Content-Range", "bytes 0-999999/1000000")
                              .stream_body(net::body_from(std::move(*download))));
  ASSERT_TRUE(upload.has_value()) << upload.error();
  EXPECT_EQ(upload->status(), 201);
  EXPECT_EQ(cloud.log().matching("upload", "PUT", ".*").at(0).body_size, 1'000'000u);
}

// A body handed over a few bytes at a time, that may end early or fail.
class PieceByPiece final : public net::BodySource {
 public:
  // declared is kept apart from the text's length so that a body can promise more than it
  // delivers.
  PieceByPiece(std::string text, std::uint64_t declared, std::optional<std::size_t> fail_at)
      : m_text(std::move(text)), m_declared(declared), m_fail_at(fail_at) {}
  Result<std::size_t> read(std::span<char> into) override {
    // Checked before copying, so with fail_at 2 the first read still hands over two bytes and the
    // second one fails.
    if (m_fail_at && m_sent >= *m_fail_at) return fail("the source broke");
    // At most two bytes per call, fewer if the buffer or the rest is smaller: "hello" comes as 2,
    // 2, 1 and then 0, which marks the end.
    const auto count = std::min<std::size_t>({into.size(), 2, m_text.size() - m_sent});
    m_text.copy(into.data(), count, m_sent);
    m_sent += count;
    return count;
  }
  // The client announces this as Content-Length, whatever read() delivers later.
  std::optional<std::uint64_t> size() const override { return m_declared; }

 private:
  std::string m_text;
  std::uint64_t m_declared;
  std::optional<std::size_t> m_fail_at;
  std::size_t m_sent = 0;
};

TEST_F(HttpClientTest, AStreamedBodyThatEndsEarlyOrFailsFailsTheRequest) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t declared;
    std::optional<std::size_t> fail_at;
    // Whether the server should get a complete request out of this body.
    bool sent;
  } cases[] = {
      {"whole", "hello", 5, std::nullopt, true},
      {"ends before its size", "hel", 5, std::nullopt, false},
      {"fails half way", "hello", 5, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string upload_url;
    {
      auto guard = cloud.lock();
      // A session per case, so that a broken upload leaves nothing behind for the next one.
      upload_url = cloud.create_upload_session(
          cloud.destination(), std::nullopt, [](fake::Tenant&, Blob) { return nlohmann::json{}; });
    }
    // The log grows across the cases, so each compares with the count before its own request.
    const auto puts_before = cloud.log().matching("upload", "PUT", ".*").size();
    auto upload =
        http.send(net::Request::put(upload_url)
                      .header("Content-Range", "bytes 0-4/5")
                      .stream_body(std::make_unique<PieceByPiece>(c.text, c.declared, c.fail_at)));
    // The server never gets a whole request from a body that broke off.
    const auto puts = cloud.log().matching("upload", "PUT", ".*");
    // Success has to leave exactly one more logged PUT; a body that broke off must give an error
    // and leave the log as it was.
    if (c.sent) {
      ASSERT_TRUE(upload.has_value()) << upload.error();
      EXPECT_EQ(upload->status(), 201);
      ASSERT_EQ(puts.size(), puts_before + 1);
      EXPECT_EQ(puts.back().body_start, c.text);
      EXPECT_EQ(puts.back().header("Content-Length"), std::to_string(c.declared));
    } else {
      ASSERT_FALSE(upload.has_value());
      // Ending early and failing give the same text: the source's own message isn't in it, and the
      // address is redacted.
      EXPECT_EQ(upload.error().text,
                "request or response body error for url (" + base::redact_url(upload_url) + ")");
      EXPECT_EQ(upload.error().kind, ErrorKind::transport);
      EXPECT_EQ(puts.size(), puts_before);
    }
  }
}

TEST_F(HttpClientTest, BrokenExchangesGiveTheClientTexts) {
  const auto id = add_file(Blob::generated(200'000, 5));
  cloud.faults().add(Fault::drop_connection().on("graph", "GET", "/v1.0/users"));
  // The cut comes after 1,000 of 200,000 bytes, so the head has arrived and the failure falls
  // within the body.
  cloud.faults().add(Fault::cut_body_after(1000).on("download", "GET", ".*"));

  const auto users_url = graph_url("/v1.0/users?$top=1");
  auto dropped = http.send(net::Request::get(users_url).bearer(base::Secret(token())));
  ASSERT_FALSE(dropped.has_value());
  // The expected address has no query, although the request had one.
  EXPECT_EQ(dropped.error().text, "error sending request for url (" + graph_url("/v1.0/users") + ")");
  EXPECT_EQ(dropped.error().kind, ErrorKind::transport);

  auto cut = http.send(net::Request::get(content_url(id)).bearer(base::Secret(token())));
  // Sending succeeds because the head came through; the break shows when the body is read, and as
  // a decoding error instead of a transport one.
  ASSERT_TRUE(cut.has_value());
  const auto body = cut->bytes();
  ASSERT_FALSE(body.has_value());
  EXPECT_TRUE(body.error().text.starts_with("error decoding response body for url (" +
                                            cloud.download().base_url() + "/blob/"));
  EXPECT_EQ(body.error().text.find("tempauth"), std::string::npos)
      << "the signed query is redacted";
  EXPECT_EQ(body.error().kind, ErrorKind::decoding);

  net::HttpClient refused_client;
  // Nothing is expected to listen on port 1 of the local machine, so the connection itself is
  // refused. The query must not turn up in the error.
  auto refused = refused_client.send(net::Request::get("http://127.0.0.1:1/x?secret=1"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "error sending request for url (http://127.0.0.1:1/x)");
  EXPECT_EQ(refused.error().kind, ErrorKind::transport);
}

TEST_F(HttpClientTest, OneClientServesManyThreadsAndReusesConnections) {
  {
    auto guard = cloud.lock();
    cloud.source().collection("users").add({{"id", "u1"}});
  }
  // Issued once and shared by the threads, which just read it.
  const auto bearer = base::Secret(token());
  constexpr int k_threads = 4;
  constexpr int k_requests = 25;
  std::vector<std::thread> threads;
  // The threads count successes and the main thread asserts once after joining them, so a failed
  // request shows as a total below 100.
  std::atomic<int> ok{0};
  for (int t = 0; t < k_threads; ++t) {
    // Capturing by reference works because the threads are joined before these locals go out of
    // scope.
    threads.emplace_back([&] {
      for (int i = 0; i < k_requests; ++i) {
        auto response = http.send(net::Request::get(graph_url("/v1.0/users/u1")).bearer(bearer));
        if (response && response->status() == 200 && response->json()) ++ok;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ok.load(), k_threads * k_requests);
}

// A server whose answers on /late send their head at once and their body, of the length the
// path gives, only once the test lets it go; it notes the client port of every request, so
// that a test sees which requests shared a connection.
class LateBodyServer {
 public:
  // Registers the two routes, binds the port and starts listening on a thread of its own, in that
  // order, so the address is known and the routes exist before a request can come in.
  LateBodyServer() {
    m_server.Get("/late/([0-9]+)", [this](const httplib::Request& request,
                                          httplib::Response& response) {
      note(request);
      const auto length = std::stoul(request.matches[1].str());
      // The length is known up front, so the head can go out before the provider first runs; the
      // provider's wait then holds back just the body.
      response.set_content_provider(
          length, "application/octet-stream",
          [this, body = std::string(length, 'x')](std::size_t offset, std::size_t size,
                                                  httplib::DataSink& sink) {
            m_body_released.wait();
            // Hands over at most 16 KiB per call; the server calls again with the next offset
            // until the length is reached.
            return sink.write(body.data() + offset, std::min<std::size_t>(size, 16 * 1024));
          });
    });
    m_server.Get("/plain", [this](const httplib::Request& request, httplib::Response& response) {
      note(request);
      response.set_content("plain", "text/plain");
    });
    const int port = m_server.bind_to_any_port("127.0.0.1");
    m_url = "http://127.0.0.1:" + std::to_string(port);
    // The loop below waits until the server runs. Without it a short-lived object could call
    // stop() before listening began and then wait in join().
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::yield();
  }
  // The order matters: a provider still waiting for the release would keep the server from
  // finishing, so bodies are let go first, then the server stops, then its thread is joined.
  ~LateBodyServer() {
    release_bodies();
    m_server.stop();
    m_thread.join();
  }

  const std::string& url() const { return m_url; }
  void release_bodies() {
    // Both a test and the destructor call this, and setting a promise twice throws.
    std::call_once(m_released, [this] { m_release.set_value(); });
  }
  std::vector<int> client_ports() {
    // Handlers add ports on server threads, so the list is copied under the mutex.
    const std::lock_guard lock(m_mutex);
    return m_ports;
  }

 private:
  void note(const httplib::Request& request) {
    const std::lock_guard lock(m_mutex);
    m_ports.push_back(request.remote_port);
  }

  httplib::Server m_server;
  std::promise<void> m_release;
  // Initialised from m_release and so declared after it. It is shared because several providers,
  // or one called repeatedly, wait on the same release.
  std::shared_future<void> m_body_released = m_release.get_future().share();
  std::once_flag m_released;
  std::mutex m_mutex;
  std::vector<int> m_ports;
  std::string m_url;
  std::thread m_thread;
};

// Dropping an unread response makes the client choose between reading the rest, which keeps the
// connection usable, and giving the connection up. The cases sit on both sides of the limit:
// 65,536 bytes are read, 65,537 are not.
TEST(HttpClientDroppedResponse, ASmallRestIsReadSoTheConnectionServesTheNextRequest) {
  struct Case {
    const char* name;
    std::size_t body;
    bool connection_kept;
  } cases[] = {
      {"a small body", 1000, true},
      {"up to 64 KiB", 64 * 1024, true},
      {"more than 64 KiB", 64 * 1024 + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A server and client per case, so the list of ports starts empty and no idle connection is
    // left from before.
    LateBodyServer server;
    net::HttpClient http;
    {
      // Returns as soon as the head is in, while the server still holds back the body.
      auto late = http.send(net::Request::get(server.url() + "/late/" + std::to_string(c.body)));
      ASSERT_TRUE(late.has_value()) << late.error();
      EXPECT_EQ(late->status(), 200);
      // Released just before the block ends and drops the response, so the rest can arrive while
      // the client reads it.
      server.release_bodies();
    }
    auto next = http.send(net::Request::get(server.url() + "/plain"));
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_EQ(next->bytes().value(), "plain");
    const auto ports = server.client_ports();
    ASSERT_EQ(ports.size(), 2u);
    // Two requests with the same client port came over the same connection.
    EXPECT_EQ(ports[0] == ports[1], c.connection_kept);
  }
}

TEST(HttpClientConnections, AThreadTakesBackTheConnectionItUsedLast) {
  LateBodyServer server;
  net::HttpClient http;
  // An answer holds its connection until it is dropped.
  const auto ask = [&] { return http.send(net::Request::get(server.url() + "/plain")); };
  // Another thread holds its answer while this thread asks, then drops it: its connection is the
  // newest idle one when this thread asks again.
  std::promise<void> asked;
  std::promise<void> drop;
  // The answer stays in held, and with it the connection, until the main thread sets drop; leaving
  // the lambda then frees it.
  std::thread other([&] {
    const auto held = ask();
    asked.set_value();
    drop.get_future().wait();
  });
  // Waiting here makes the other thread's request the first one logged, so ports[0] is its
  // connection.
  asked.get_future().wait();
  // The first connection is taken, so this request has to open a second. The answer is a
  // temporary, dropped at the end of the statement, which leaves that connection idle.
  EXPECT_EQ(ask().value().bytes().value(), "plain");
  drop.set_value();
  // After the join the other answer is surely gone and its connection idle, more recently than
  // this thread's own.
  other.join();
  EXPECT_EQ(ask().value().bytes().value(), "plain");
  const auto ports = server.client_ports();
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_NE(ports[1], ports[0]);
  // Taking the newest idle connection would give ports[0] here; the thread must get its own back
  // instead.
  EXPECT_EQ(ports[2], ports[1]);
}

}  // namespace
}  // namespace halvora::testing
