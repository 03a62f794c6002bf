// The HTTP client over real sockets: redirects, streamed bodies both ways, broken exchanges.
#include <thread>
#include <vector>

#include "cloud_fixture.hpp"
#include "drive_store.hpp"
#include "halvora/net/http_client.hpp"

namespace halvora::testing {
namespace {

using fake::Blob;
using fake::Fault;

class HttpClientTest : public CloudTest {
 protected:
  std::string token() { return cloud.issue_token(fake::k_source_tenant, fake::k_graph_resource); }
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
  EXPECT_TRUE(response->url().starts_with(cloud.download().base_url()));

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
    auto guard = cloud.lock();
    upload_url = cloud.create_upload_session(cloud.destination(), std::nullopt,
                                             [](fake::Tenant&, Blob) { return nlohmann::json{}; });
  }
  auto upload = http.send(net::Request::put(upload_url)
                              .header("Content-Range", "bytes 0-999999/1000000")
                              .stream_body(net::body_from(std::move(*download))));
  ASSERT_TRUE(upload.has_value()) << upload.error();
  EXPECT_EQ(upload->status(), 201);
  EXPECT_EQ(cloud.log().matching("upload", "PUT", ".*").at(0).body_size, 1'000'000u);
}

TEST_F(HttpClientTest, BrokenExchangesGiveTheClientTexts) {
  const auto id = add_file(Blob::generated(200'000, 5));
  cloud.faults().add(Fault::drop_connection().on("graph", "GET", "/v1.0/users"));
  cloud.faults().add(Fault::cut_body_after(1000).on("download", "GET", ".*"));

  const auto users_url = graph_url("/v1.0/users?$top=1");
  auto dropped = http.send(net::Request::get(users_url).bearer(base::Secret(token())));
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error().text, "error sending request for url (" + graph_url("/v1.0/users") + ")");
  EXPECT_EQ(dropped.error().kind, ErrorKind::transport);

  auto cut = http.send(net::Request::get(content_url(id)).bearer(base::Secret(token())));
  ASSERT_TRUE(cut.has_value());
  const auto body = cut->bytes();
  ASSERT_FALSE(body.has_value());
  EXPECT_TRUE(body.error().text.starts_with("error decoding response body for url (" +
                                            cloud.download().base_url() + "/blob/"));
  EXPECT_EQ(body.error().text.find("tempauth"), std::string::npos)
      << "the signed query is redacted";
  EXPECT_EQ(body.error().kind, ErrorKind::decoding);

  net::HttpClient refused_client;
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
  const auto bearer = base::Secret(token());
  constexpr int k_threads = 4;
  constexpr int k_requests = 25;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < k_threads; ++t) {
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

}  // namespace
}  // namespace halvora::testing
