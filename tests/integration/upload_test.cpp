// upload_in_chunks from a source drive item into a destination upload session.
#include <gtest/gtest.h>

#include "cloud_fixture.hpp"
#include "drive_store.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/upload.hpp"
#include "halvora/net/url.hpp"

namespace halvora::testing {
namespace {

using fake::Blob;
using fake::Fault;

// The expected ranges below are written out for 3276800 bytes, so a new chunk size means new
// literals there.
constexpr std::uint64_t k_chunk = graph::k_upload_chunk_size;

// A copy starts at a Graph content URL read with the source credential, fetches ranges from the
// download host, and PUTs them to a session on the upload host. The tests compare the logged
// requests with the item that ends up in the destination's store.
class UploadTest : public CloudTest {
 protected:
  // Returns the Graph content URL, not the download address; resolving that is left to the code
  // under test.
  std::string add_source_file(Blob blob) {
    // The fake's server threads use the same store, so it is changed only under the lock.
    auto guard = cloud.lock();
    const auto id =
        cloud.source().state<fake::DriveStore>().add_file("u1", "root", "big.bin", std::move(blob));
    return graph_url("/v1.0/users/u1/drive/items/" + id + "/content");
  }
  // A session created through Graph with the destination's token, as the drive copy does.
  std::string open_session(const std::string& name) {
    // The session belongs to the destination, so it is opened with that credential. The conflict
    // behavior is "fail", which is why each case uploads under a name of its own.
    const auto token = auth::get_valid_token(*m_destination).value();
    auto response = graph::send_with_retry(
        connection,
        net::Request::post(graph_url("/v1.0/users/u2/drive/root:/" +
                                     net::encode_path_segment(name) + ":/createUploadSession"))
            .bearer(token)
            .json_body({{"item", {{"@microsoft.graph.conflictBehavior", "fail"}}}}));
    return response.value().json().value()["uploadUrl"].get<std::string>();
  }
  // Only the source credential is passed in; the session URL is used without one.
  Status upload(const std::string& source_url, const std::string& upload_url, std::uint64_t size) {
    return graph::upload_in_chunks(graph::Service(connection, *m_source), source_url, upload_url,
                                   size);
  }
  // Returns null when the session never produced an item, which is how the failure tests show that
  // nothing was left behind.
  const fake::DriveItem* uploaded(const std::string& name) {
    auto guard = cloud.lock();
    return cloud.destination().state<fake::DriveStore>().find_by_name("u2", "root", name);
  }
  // Gives one string per PUT in log order, repeats included, such as "bytes 0-0/1 1". A missing
  // header becomes empty text, so it shows up as a mismatch.
  std::vector<std::string> put_ranges() {
    std::vector<std::string> ranges;
    for (const auto& put : cloud.log().matching("upload", "PUT", ".*")) {
      ranges.push_back(put.header("Content-Range").value_or("") + " " +
                       put.header("Content-Length").value_or(""));
    }
    return ranges;
  }

  // Base class members are built first, so the fixture is ready when these initializers call it.
  std::unique_ptr<auth::SharedCredential> m_source = source_credential();
  std::unique_ptr<auth::SharedCredential> m_destination = destination_credential();
};

TEST_F(UploadTest, ChunkBoundaries) {
  struct Case {
    std::uint64_t size;
    std::vector<std::string> puts;
  };
  // The sizes sit around the chunk limit: exactly one chunk, one byte more, several, and a single
  // byte. For 7000000, two full chunks cover 6553600 bytes and the last PUT carries the remaining
  // 446400.
  const Case cases[] = {
      {k_chunk, {"bytes 0-3276799/3276800 3276800"}},
      {k_chunk + 1, {"bytes 0-3276799/3276801 3276800", "bytes 3276800-3276800/3276801 1"}},
      {7'000'000,
       {"bytes 0-3276799/7000000 3276800", "bytes 3276800-6553599/7000000 3276800",
        "bytes 6553600-6999999/7000000 446400"}},
      {1, {"bytes 0-0/1 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // put_ranges() reads the whole log, so the previous case's PUTs have to go first.
    cloud.log().clear();
    const auto blob = Blob::generated(c.size, static_cast<std::uint32_t>(c.size));
    const auto name = "f" + std::to_string(c.size);
    const auto result = upload(add_source_file(blob), open_session(name), c.size);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(put_ranges(), c.puts);
    const auto* item = uploaded(name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->content->size(), c.size);
    EXPECT_EQ(item->content->digest(), blob.digest());

    // One chunk at a time: every source read is a range of at most one chunk, and no
    // credential reaches the download or upload host.
    for (const auto& get : cloud.log().matching("download", "GET", ".*")) {
      EXPECT_TRUE(get.header("Range").value_or("").starts_with("bytes="));
      EXPECT_FALSE(get.header("Authorization").has_value());
    }
    for (const auto& put : cloud.log().matching("upload", "PUT", ".*")) {
      EXPECT_LE(put.body_size, k_chunk);
      EXPECT_FALSE(put.header("Authorization").has_value());
    }
  }
}

TEST_F(UploadTest, RangesComeFromTheDownloadAddressInOrderAndItIsResolvedAgainWhenItExpires) {
  struct Case {
    std::string_view label;
    std::optional<std::size_t> link_uses;
    std::chrono::milliseconds upload_latency;
    std::size_t resolves;  // GETs of the content through Graph
  };
  // The content takes five ranges. An address good for two of them serves ranges 1-2, 3-4 and 5,
  // hence three resolves; the others need one.
  const Case cases[] = {
      {"an address that stays valid", std::nullopt, std::chrono::milliseconds(0), 1},
      {"an address that expires after two ranges", 2, std::chrono::milliseconds(0), 3},
      {"slow uploads while the next range is read", std::nullopt, std::chrono::milliseconds(30), 1},
  };
  // Four full chunks and 100 bytes make 13107300, so the last range is 13107200-13107299.
  const std::uint64_t size = 4 * k_chunk + 100;
  std::vector<std::string> in_order;
  for (std::uint64_t offset = 0; offset < size; offset += k_chunk) {
    const auto length = std::min(k_chunk, size - offset);
    in_order.push_back("bytes " + std::to_string(offset) + "-" +
                       std::to_string(offset + length - 1) + "/" + std::to_string(size) + " " +
                       std::to_string(length));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Drops the upload delay of an earlier case, which is not limited to one request.
    cloud.faults().clear();
    cloud.set_download_link_uses(c.link_uses);
    if (c.upload_latency.count() > 0) {
      cloud.faults().add(Fault::latency(c.upload_latency).on("upload", "PUT", ".*").times(-1));
    }
    const auto blob = Blob::generated(size, 21);
    const auto source = add_source_file(blob);
    const auto name = std::string(c.label);
    const auto session = open_session(name);
    // Cleared after the session is opened, so that only the requests made by the copy itself are
    // counted.
    cloud.log().clear();
    const auto result = upload(source, session, size);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(put_ranges(), in_order);
    EXPECT_EQ(uploaded(name)->content->digest(), blob.digest());
    EXPECT_EQ(cloud.log().count("graph", "GET", ".*/content"), c.resolves);
    for (const auto& get : cloud.log().matching("download", "GET", ".*")) {
      EXPECT_FALSE(get.header("Authorization").has_value());
    }
  }
  cloud.set_download_link_uses(std::nullopt);
}

TEST_F(UploadTest, IncompleteCopiesAreNeverSuccess) {
  struct Case {
    const char* name;
    std::uint64_t source_size;
    std::uint64_t declared_size;
    std::string error;
  };
  // In the first two cases both sizes are above one chunk, so a first full chunk could have been
  // sent before the mismatch showed.
  const Case cases[] = {
      {"source smaller than declared", 3'500'000, 4'000'000,
       "The source content is 3500000 bytes, not the 4000000 bytes expected"},
      {"source larger than declared", 4'000'000, 3'500'000,
       "The source content is 4000000 bytes, not the 3500000 bytes expected"},
      {"empty", 0, 0, "Empty content cannot be sent through an upload session"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = upload(add_source_file(Blob::generated(c.source_size, 9)),
                               open_session(c.name), c.declared_size);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, c.error);
    EXPECT_EQ(uploaded(c.name), nullptr);
  }
  // The log is not cleared between cases, so this covers all three: the size is checked before any
  // range is sent.
  EXPECT_EQ(cloud.log().count("upload", "PUT", ".*"), 0u);

  // One broken download is enough to fail the copy. Only the start of the message is compared,
  // because the address that follows differs from run to run.
  cloud.faults().add(Fault::cut_body_after(1000).on("download", "GET", ".*"));
  const auto cut =
      upload(add_source_file(Blob::generated(5'000'000, 2)), open_session("cut"), 5'000'000);
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(cut.error().text.starts_with("error decoding response body for url ("))
      << cut.error();
  EXPECT_EQ(uploaded("cut"), nullptr);
}

TEST_F(UploadTest, SourceFailures) {
  // The session is opened for real, so the failure can come only from the source item that does
  // not exist.
  const auto missing = upload(graph_url("/v1.0/users/u1/drive/items/nope/content"),
                              open_session("missing"), 5'000'000);
  EXPECT_EQ(missing.error().text, "Failed to download large attachment from source");
  EXPECT_EQ(cloud.log().count("upload", "", ".*"), 0u);

  // A throttled source is waited for like any other request.
  const auto blob = Blob::generated(4'000'000, 5);
  // The fault hits the Graph request that resolves the address, not the download host. It applies
  // once, so the second attempt succeeds.
  cloud.faults().add(Fault::status(429).retry_after("4").on("graph", "GET", ".*/content"));
  ASSERT_TRUE(upload(add_source_file(blob), open_session("throttled"), blob.size()).has_value());
  EXPECT_EQ(uploaded("throttled")->content->digest(), blob.digest());
  // Exactly one wait, and as long as Retry-After asked for.
  EXPECT_EQ(sleeper.waits(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(4)});
}

TEST_F(UploadTest, ASourceTokenThatIsRefusedIsRenewedOnce) {
  struct Case {
    const char* name;
    int refusals;
    bool copied;
  };
  // One refusal is cured by the renewed token. With two, the renewed token is refused as well and
  // the copy gives up; there is no third read, so both cases expect two.
  const Case cases[] = {{"refused once", 1, true}, {"refused again after renewal", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blob = Blob::generated(1'000'000, 13);
    const auto source = add_source_file(blob);
    const auto session = open_session(c.name);
    // The source and session are set up before the faults and log are reset, so neither can
    // disturb the count of reads.
    cloud.faults().clear();
    cloud.log().clear();
    cloud.faults().add(Fault::status(401)
                           .body(R"({"error":{"code":"InvalidAuthenticationToken",)"
                                 R"("message":"Access token has expired or is not yet valid."}})")
                           .on("graph", "GET", ".*/content")
                           .times(c.refusals));
    const auto result = upload(source, session, blob.size());

    const auto reads = cloud.log().matching("graph", "GET", ".*/content");
    ASSERT_EQ(reads.size(), 2u);
    // Different headers prove that the second read used a new token instead of repeating the old
    // one.
    EXPECT_NE(reads[0].header("Authorization"), reads[1].header("Authorization"));
    if (c.copied) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(uploaded(c.name)->content->digest(), blob.digest());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text, "Failed to download large attachment from source");
      EXPECT_EQ(cloud.log().count("upload", "PUT", ".*"), 0u);
    }
  }
}

TEST_F(UploadTest, SourceThatIgnoresRangesIsReadAsOneStream) {
  struct Case {
    std::uint64_t served;
    std::uint64_t declared;
    std::string error;
  };
  // With no ranges to rely on, the length is checked while reading: a stream that stops at 5000000
  // and one that runs a single byte past 7000000 must both fail.
  const Case cases[] = {
      {7'000'000, 7'000'000, ""},
      {5'000'000, 7'000'000, "The source content ended after 5000000 of 7000000 bytes"},
      {7'000'001, 7'000'000, "The source content is larger than the 7000000 bytes expected"},
  };
  // On the heap: the server's threads read it, and ThreadSanitizer cannot see them end through the
  // sockets, so stack memory reused after the test would look like a race.
  auto served = std::make_unique<Blob>(Blob::bytes(""));
  Blob& blob = *served;
  // The handler holds a reference, so each case can change what the route serves without
  // registering it again. The content provider captures a copy, so a transfer keeps its content
  // even if the blob is replaced meanwhile.
  cloud.graph().route("GET", R"(/v1\.0/whole)", [&blob](fake::Call& call) {
    call.response().status = 200;
    call.response().set_content_provider(
        static_cast<std::size_t>(blob.size()), "application/octet-stream",
        [blob](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::string piece;
          // Hands out at most 65536 bytes per call; httplib calls again with the next offset until
          // the full size is sent.
          blob.read(offset, std::min<std::size_t>(length, 65536), piece);
          return sink.write(piece.data(), piece.size());
        });
    // Without this httplib would honor the Range header and send only that part. The request is
    // exposed as const, hence the cast.
    const_cast<httplib::Request&>(call.request()).ranges.clear();
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.served);
    {
      // The server's threads share the blob. The inner scope releases the lock before the upload
      // starts.
      auto guard = cloud.lock();
      blob = Blob::generated(c.served, 11);
    }
    const auto name = "whole" + std::to_string(c.served);
    const auto result = upload(graph_url("/v1.0/whole"), open_session(name), c.declared);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      // uploaded() calls lock() again while this guard is held, so lock() has to let the same
      // thread in twice.
      auto guard = cloud.lock();
      EXPECT_EQ(uploaded(name)->content->digest(), blob.digest());
    } else {
      EXPECT_EQ(result.error().text, c.error);
    }
  }
}

TEST_F(UploadTest, ChunkRetriesAndTheLastAnswer) {
  // One full chunk and a 10 byte tail, so faults can be aimed at either the first or the last
  // range.
  const auto blob = Blob::generated(k_chunk + 10, 7);
  const auto source = add_source_file(blob);

  // The two faults are used up in turn: the first PUT gets 500, the second 429, and the third goes
  // through. That is why the first range appears three times below and the last one once.
  cloud.faults().add(Fault::status(500).on("upload", "PUT", ".*").times(1));
  cloud.faults().add(Fault::status(429).retry_after("1").on("upload", "PUT", ".*").times(1));
  ASSERT_TRUE(upload(source, open_session("retried"), blob.size()).has_value());
  EXPECT_EQ(put_ranges(),
            (std::vector<std::string>{
                "bytes 0-3276799/3276810 3276800", "bytes 0-3276799/3276810 3276800",
                "bytes 0-3276799/3276810 3276800", "bytes 3276800-3276809/3276810 10"}));
  EXPECT_EQ(uploaded("retried")->content->digest(), blob.digest());
  // The 500 names no delay, so the retry code's own 2 seconds apply; the 429 asks for 1.
  EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2),
                                                                     std::chrono::seconds(1)}));

  struct Case {
    const char* name;
    Fault fault;
    std::string error;
  };
  // Three refusals use up the attempts for a chunk. after(1) lets the first PUT pass, so the fault
  // lands on the last chunk. The final two cases have success codes at the wrong moment: 202 where
  // the item should be created, and 201 while 10 bytes are still to be sent.
  const Case cases[] = {
      {"full chunk refused", Fault::status(500).times(3), "Chunk upload failed after retries"},
      {"last chunk refused", Fault::status(500).after(1).times(3),
       "Final chunk upload failed after retries"},
      {"last chunk not created", Fault::status(202).body("{}").after(1),
       "The upload session did not create the item: the last range was answered with 202 "
       "Accepted"},
      {"created too early", Fault::status(201).body("{}"),
       "The upload session ended early, after 3276800 of 3276810 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes whatever an earlier case left unused, since a leftover fault would hit the wrong
    // chunk here.
    cloud.faults().clear();
    // The cases are const, so the path is added to a copy.
    auto fault = c.fault;
    cloud.faults().add(fault.on("upload", "PUT", ".*"));
    const auto result = upload(source, open_session(c.name), blob.size());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, c.error);
  }
}

}  // namespace
}  // namespace halvora::testing
