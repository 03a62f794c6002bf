/*
 * Lists and creates the inbox rules of a mailbox, kept in the owner's "messageRules" collection.
 * Both handlers first resolve the owner from the path and stop if there is none. A create then
 * checks the required members, refuses extended properties and verifies the target folders against
 * MailStore, all before anything is stored, so a refused request leaves the collection unchanged.
 */
#include "extended_properties.hpp"
#include "fake_cloud.hpp"
#include "mail_store.hpp"
#include "outlook_owner.hpp"
#include "routes.hpp"

namespace halvora::fake {

namespace {

// The folders a rule moves or copies messages to must be folders of the same mailbox.
bool folders_exist(Call& call, const std::string& owner, const nlohmann::json& rule) {
  // Owners outside "users/" and rules without an actions object have no folders to look up here,
  // so they pass.
  if (!owner.starts_with("users/") || !rule.contains("actions") || !rule["actions"].is_object()) {
    return true;
  }
  for (const auto* action : {"moveToFolder", "copyToFolder"}) {
    const auto folder = rule["actions"].value(action, nlohmann::json());
    if (folder.is_null()) continue;
    // MailStore takes the mailbox without its prefix: "users/ab" is looked up as "ab". A folder
    // that is not a string gets the same 404 as an unknown one, while an absent or null one was
    // skipped above. The reply is sent here, so on false the caller must just return.
    if (!folder.is_string() ||
        !call.tenant().state<MailStore>().resolve_folder(owner.substr(std::string("users/").size()),
                                                         folder.get<std::string>())) {
      call.reply_error(404, "ErrorItemNotFound",
                       "The specified folder could not be found in the store.");
      return false;
    }
  }
  return true;
}

}  // namespace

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
    if (const auto refused = refuse_extended_properties(body, "microsoft.graph.messageRule")) {
      return refuse(call, *refused);
    }
    if (!folders_exist(call, *owner, body)) return;
    // Set by the service alone.
    body.erase("hasError");
    auto& rules = owner_collection(call.tenant(), *owner, "messageRules");
    // store_created gives a reference, so the hasError set next lands in the collection as well as
    // in the reply.
    auto& stored = store_created(call.tenant(), rules, body, "rule");
    stored["hasError"] = false;
    call.reply_json(201, stored);
  });
}

}  // namespace halvora::fake
