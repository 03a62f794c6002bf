#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "cloud_fixture.hpp"
#include "halvora/base/base64.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/preview/preview_request.hpp"

namespace halvora::testing {

// The discovery commands over real HTTP against the fake cloud, with tokens of the source tenant
// that act for the application alone or for a signed-in user.
class PreviewTest : public CloudTest {
 protected:
  preview::Services services{http, sleeper, settings, clock};
  std::string app_token = cloud.issue_token(fake::k_source_tenant, fake::k_graph_resource);
  std::string user_token =
      cloud.issue_token(fake::k_source_tenant, fake::k_graph_resource, fake::TokenKind::delegated);

  // A signed JWT's shape with this payload, as the identity platform issues them.
  static std::string jwt(const nlohmann::json& payload) {
    auto part = base::base64_encode(payload.dump());
    while (!part.empty() && part.back() == '=') part.pop_back();
    return "eyJhbGciOiJSUzI1NiJ9." + part + ".c2lnbmF0dXJl";
  }

  template <class Body>
  Result<nlohmann::ordered_json> call(Body body, const char* command, const nlohmann::json& args) {
    return body(base::CommandArgs(args, command), services);
  }

  std::size_t graph_requests() { return cloud.log().matching("graph", "", ".*").size(); }
};

}  // namespace halvora::testing
