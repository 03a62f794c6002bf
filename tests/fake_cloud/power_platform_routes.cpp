// The Power BI report list (tenant collection "powerbi_reports"), the Power Apps administration
// list (tenant collection "power_apps") and the flows of an environment (tenant collection
// "flows", on the Power Apps host and token resource). None of the lists is paged.
#include "fake_cloud.hpp"
#include "routes.hpp"

namespace halvora::fake {

void add_power_platform_routes(FakeCloud& cloud) {
  cloud.powerbi().route("GET", R"(/v1\.0/myorg/reports)", [](Call& call) {
    call.reply_json(200, {{"@odata.context", "http://wabi/v1.0/myorg/$metadata#reports"},
                          {"value", call.tenant().collection("powerbi_reports").items()}});
  });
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
}

}  // namespace halvora::fake
