// eDiscovery cases (tenant collection "ediscovery_cases"): the list, and a create that accepts
// only the members a client may write, as the service does.
#include "fake_cloud.hpp"
#include "halvora/base/time_text.hpp"
#include "routes.hpp"

namespace halvora::fake {

namespace {

constexpr const char* k_cases = R"(/v1\.0/security/cases/ediscoveryCases)";

// Names starting with "@odata." are annotations rather than case properties, so they are let
// through whatever follows the prefix.
bool writable(const std::string& member) {
  return member == "displayName" || member == "description" || member == "externalId" ||
         member.starts_with("@odata.");
}

}  // namespace

void add_security_routes(FakeCloud& cloud) {
  cloud.graph().route("GET", k_cases, [&cloud](Call& call) {
    call.reply_json(200, cloud.page_of(call, call.tenant().collection("ediscovery_cases").items()));
  });
  cloud.graph().route("POST", k_cases, [&cloud](Call& call) {
    const auto body = call.json_body();
    if (!body.is_object()) return call.reply_error(400, "BadRequest", "The body is not a case.");
    // Members are checked before displayName is looked at, so a body with an unknown member and no
    // displayName is answered with the member's error. This pass also proves that displayName, if
    // present, is a string, which the get<std::string>() after the loop depends on.
    for (const auto& [member, value] : body.items()) {
      if (!writable(member)) {
        return call.reply_error(400, "BadRequest",
                                "The property '" + member + "' is read-only or unknown.");
      }
      if (!member.starts_with("@odata.") && !value.is_string()) {
        return call.reply_error(400, "BadRequest", "The property '" + member + "' is a text.");
      }
    }
    if (!body.contains("displayName") || body["displayName"].get<std::string>().empty()) {
      return call.reply_error(400, "BadRequest", "displayName is required.");
    }
    auto created = body;
    // The clock is read once so that both timestamps of a new case are equal. The members set here
    // cannot clash with the client's, since writable() has already refused them. The time comes
    // from the cloud's own clock, not the machine's.
    const auto now = base::format_utc(cloud.clock().system_now(), "%Y-%m-%dT%H:%M:%SZ");
    created["createdDateTime"] = now;
    created["lastModifiedDateTime"] = now;
    created["status"] = "active";
    call.reply_json(201, call.tenant().collection("ediscovery_cases").add(std::move(created)));
  });
}

}  // namespace halvora::fake
