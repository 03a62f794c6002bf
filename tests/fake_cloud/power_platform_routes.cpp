// The Power Apps administration list (tenant collection "power_apps"), the flows of an environment
// (tenant collection "flows"), neither paged, and the export of one app or one flow of the default
// environment as a package: the bytes kept for it in "packages", else the item's own JSON.
#include "fake_cloud.hpp"
#include "routes.hpp"

namespace halvora::fake {

namespace {

// Items of these collections are named by their "name", the id the service gives them.
void export_package(Call& call, const std::string& collection, const std::string& not_found) {
  const auto id = call.param(1);
  for (const auto& item : call.tenant().collection(collection).items()) {
    if (!item.contains("name") || item["name"] != id) continue;
    if (const auto* kept = call.tenant().collection("packages").find(id)) {
      return serve_blob(call, Blob::bytes(kept->value("content", "")));
    }
    return call.reply_json(200, item);
  }
  call.reply_error(404, not_found, "The item '" + id + "' could not be found.");
}

}  // namespace

void add_power_platform_routes(FakeCloud& cloud) {
  cloud.powerapps().route("GET", R"(/providers/Microsoft\.PowerApps/apps)", [](Call& call) {
    if (call.query("api-version").empty()) {
      return call.reply_error(400, "MissingApiVersionParameter",
                              "The api-version query parameter (?api-version=) is required for "
                              "all requests.");
    }
    call.reply_json(200, {{"value", call.tenant().collection("power_apps").items()}});
  });
  cloud.powerapps().route(
      "GET", R"(/providers/Microsoft\.ProcessSimple/environments/([^/]+)/flows)", [](Call& call) {
        if (call.query("api-version").empty()) {
          return call.reply_error(400, "MissingApiVersionParameter",
                                  "The api-version query parameter (?api-version=) is required "
                                  "for all requests.");
        }
        call.reply_json(200, {{"value", call.tenant().collection("flows").items()}});
      });
  cloud.powerapps().route(
      "POST",
      R"(/providers/Microsoft\.BusinessAppPlatform/environments/default/apps/([^/]+)/export)",
      [](Call& call) { export_package(call, "power_apps", "AppNotFound"); });
  cloud.powerapps().route(
      "POST", R"(/providers/Microsoft\.ProcessSimple/environments/default/flows/([^/]+)/export)",
      [](Call& call) { export_package(call, "flows", "FlowNotFound"); });
}

}  // namespace halvora::fake
