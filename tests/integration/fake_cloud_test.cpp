// The fake cloud refuses what the real service refuses, so a lenient fake cannot hide a fault.
#include "cloud_fixture.hpp"

namespace halvora::testing {
namespace {

// Sends single ranges to an upload session of the fake cloud and checks the status of each answer.
// The session is created directly in the cloud under its lock, and the ranges then go over HTTP to
// its URL. All cases share that one session, so their order matters: accepted ranges move it
// forward, refused ones leave it where it was.
class FakeUploadHostTest : public CloudTest {
 protected:
  int put(const std::string& url, std::uint64_t first, std::uint64_t length, std::uint64_t total,
          bool with_authorization = false) {
    // Content-Range names the last byte, not the end: 3'723'200 bytes from 3'276'800 give "bytes
    // 3276800-6999999/7000000". The length must be at least 1, or the subtraction gives a wrong
    // last byte.
    auto request = net::Request::put(url)
                       .header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                    std::to_string(first + length - 1) + "/" +
                                                    std::to_string(total))
                       .body(std::string(length, 'x'));
    if (with_authorization) request.bearer(base::Secret("token"));
    return http.send(std::move(request)).value().status();
  }
  std::string session() {
    auto guard = cloud.lock();
    // The callback for the finished upload stores nothing, as only the statuses matter here.
    return cloud.create_upload_session(cloud.destination(), std::nullopt,
                                       [](fake::Tenant&, fake::Blob) { return nlohmann::json{}; });
  }
};

TEST_F(FakeUploadHostTest, EnforcesTheServiceRules) {
  constexpr std::uint64_t k_unit = 327'680;
  struct Case {
    const char* name;
    std::uint64_t first;
    std::uint64_t length;
    std::uint64_t total;
    bool authorization;
    int status;
  };
  // The first range is refused because 3'145'728 is 9.6 units. The second moves the session to
  // 3'276'800, so starting at 0 again gives 416. The last range is no multiple either, but it ends
  // the file and is accepted.
  const Case cases[] = {
      {"3 MiB is not a multiple of 320 KiB", 0, 3'145'728, 7'000'000, false, 400},
      {"a multiple of 320 KiB", 0, 10 * k_unit, 7'000'000, false, 202},
      {"out of order", 0, k_unit, 7'000'000, false, 416},
      {"another total", 10 * k_unit, k_unit, 8'000'000, false, 400},
      {"Authorization is refused", 10 * k_unit, k_unit, 7'000'000, true, 401},
      {"the last range completes", 10 * k_unit, 7'000'000 - 10 * k_unit, 7'000'000, false, 201},
  };
  const auto url = session();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(put(url, c.first, c.length, c.total, c.authorization), c.status);
  }
  EXPECT_EQ(put(url, 0, k_unit, 7'000'000), 404) << "a finished session is gone";
}

}  // namespace
}  // namespace halvora::testing
