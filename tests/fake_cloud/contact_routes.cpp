#include "fake_cloud.hpp"
#include "odata_query.hpp"
#include "outlook_owner.hpp"
#include "routes.hpp"

namespace halvora::fake {

void add_contact_routes(FakeCloud& cloud) {
  const auto path = R"(/v1\.0/)" + std::string(k_mailbox_owner) + R"(/contacts)";
  cloud.graph().route("GET", path, [&cloud](Call& call) {
    const auto owner = mailbox_owner(call, 1);
    if (!owner) return;
    std::vector<nlohmann::json> items;
    for (const auto& contact : owner_collection(call.tenant(), *owner, "contacts").items()) {
      items.push_back(select_members(contact, call.query("$select")));
    }
    call.reply_json(200, cloud.page_of(call, items, 10));
  });
  cloud.graph().route("POST", path, [](Call& call) {
    const auto owner = mailbox_owner(call, 1);
    if (!owner) return;
    const auto body = call.json_body();
    if (!body.is_object()) {
      call.reply_error(400, "RequestBodyRead", "The request body is not a contact.");
      return;
    }
    auto& contacts = owner_collection(call.tenant(), *owner, "contacts");
    call.reply_json(201, store_created(call.tenant(), contacts, body, "contact"));
  });
}

}  // namespace halvora::fake
