#include "fake_cloud.hpp"
#include "outlook_owner.hpp"
#include "routes.hpp"

namespace halvora::fake {

void add_rule_routes(FakeCloud& cloud) {
  const auto path =
      R"(/v1\.0/)" + std::string(k_mailbox_owner) + R"(/mailFolders/inbox/messageRules)";
  cloud.graph().route("GET", path, [&cloud](Call& call) {
    const auto owner = mailbox_owner(call, 1);
    if (!owner) return;
    const auto& rules = owner_collection(call.tenant(), *owner, "messageRules").items();
    call.reply_json(200, cloud.page_of(call, rules));
  });
  cloud.graph().route("POST", path, [](Call& call) {
    const auto owner = mailbox_owner(call, 1);
    if (!owner) return;
    auto body = call.json_body();
    if (!body.is_object() || !body.contains("displayName") || !body["displayName"].is_string() ||
        !body.contains("sequence") || !body["sequence"].is_number_integer()) {
      call.reply_error(400, "ErrorInvalidRequest", "A rule needs a displayName and a sequence.");
      return;
    }
    // Set by the service alone.
    body.erase("hasError");
    auto& rules = owner_collection(call.tenant(), *owner, "messageRules");
    auto& stored = store_created(call.tenant(), rules, body, "rule");
    stored["hasError"] = false;
    call.reply_json(201, stored);
  });
}

}  // namespace halvora::fake
