/*
 * Lists and creates the contacts of a mailbox. A created contact is kept in two places of the
 * tenant, the contact in its owner's collection and its extended properties in
 * ExtendedPropertyStore under the contact's id.
 */
#include "extended_properties.hpp"
#include "fake_cloud.hpp"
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
      // Each contact gets a fresh slot for show_item to fill. This runs before paging, so one
      // refusal replaces the whole listing.
      if (const auto refused = show_item(call, contact, items.emplace_back())) {
        return refuse(call, *refused);
      }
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
    ExtendedProperties extended;
    // Read before store_created, so that a refused body leaves no contact behind.
    if (const auto refused = read_extended_properties(body, extended)) {
      return refuse(call, *refused);
    }
    auto& contacts = owner_collection(call.tenant(), *owner, "contacts");
    const auto& stored = store_created(call.tenant(), contacts, body, "contact");
    // Needs the id of the stored contact, hence after store_created.
    call.tenant().state<ExtendedPropertyStore>().items[stored["id"].get<std::string>()] =
        std::move(extended);
    call.reply_json(201, stored);
  });
}

}  // namespace halvora::fake
