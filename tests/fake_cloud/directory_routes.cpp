#include "fake_cloud.hpp"
#include "routes.hpp"

namespace halvora::fake {

void add_directory_routes(FakeCloud& cloud) {
  cloud.graph().route("GET", R"(/v1\.0/users)", [&cloud](Call& call) {
    call.reply_json(200, cloud.page_of(call, call.tenant().collection("users").items()));
  });
  cloud.graph().route("GET", R"(/v1\.0/users/([^/]+))", [](Call& call) {
    auto& users = call.tenant().collection("users");
    for (const auto& user : users.items()) {
      if (user.value("id", "") == call.param(1) ||
          user.value("userPrincipalName", "") == call.param(1)) {
        call.reply_json(200, user);
        return;
      }
    }
    call.reply_error(404, "Request_ResourceNotFound",
                     "Resource '" + call.param(1) + "' does not exist.");
  });
}

}  // namespace halvora::fake
