/*
 * Serves the master category list of a mailbox: GET pages it and POST adds one category after its
 * checks. Both handlers resolve the owner first and reach the list through master_categories,
 * which hands owner_collection a function that fills in the default categories.
 */
#include "extended_properties.hpp"
#include "fake_cloud.hpp"
#include "halvora/base/ascii.hpp"
#include "outlook_owner.hpp"
#include "routes.hpp"

namespace halvora::fake {

namespace {

Collection& master_categories(Tenant& tenant, const std::string& owner) {
  return owner_collection(tenant, owner, "outlook/masterCategories", [&tenant](Collection& list) {
    const std::pair<const char*, const char*> defaults[] = {
        {"Red category", "preset0"},    {"Orange category", "preset1"},
        {"Yellow category", "preset3"}, {"Green category", "preset4"},
        {"Blue category", "preset7"},   {"Purple category", "preset8"}};
    for (const auto& [name, color] : defaults) {
      store_created(tenant, list, {{"displayName", name}, {"color", color}}, "category");
    }
  });
}

}  // namespace

void add_category_routes(FakeCloud& cloud) {
  // The owner pattern comes before the fixed tail, and both handlers pass 1 to mailbox_owner; a
  // group put ahead of it would shift that number.
  const auto path = R"(/v1\.0/)" + std::string(k_mailbox_owner) + R"(/outlook/masterCategories)";
  cloud.graph().route("GET", path, [&cloud](Call& call) {
    const auto owner = mailbox_owner(call, 1);
    if (!owner) return;
    call.reply_json(200, cloud.page_of(call, master_categories(call.tenant(), *owner).items()));
  });
  cloud.graph().route("POST", path, [](Call& call) {
    const auto owner = mailbox_owner(call, 1);
    if (!owner) return;
    const auto body = call.json_body();
    // The order of the tests matters: indexing a const JSON object by a key it lacks is undefined,
    // so contains runs first.
    if (!body.is_object() || !body.contains("displayName") || !body["displayName"].is_string()) {
      call.reply_error(400, "ErrorInvalidRequest", "A category needs a displayName.");
      return;
    }
    if (const auto refused = refuse_extended_properties(body, "microsoft.graph.outlookCategory")) {
      return refuse(call, *refused);
    }
    auto& categories = master_categories(call.tenant(), *owner);
    const auto name = body["displayName"].get<std::string>();
    // Names clash whatever their ASCII case: with "Red category" in the list, "red CATEGORY" gets
    // the 409 and nothing is stored.
    for (const auto& category : categories.items()) {
      if (base::equals_ignoring_case(category.value("displayName", ""), name)) {
        call.reply_error(409, "ErrorAlreadyExists", "An object with the same key already exists.");
        return;
      }
    }
    call.reply_json(201, store_created(call.tenant(), categories, body, "category"));
  });
}

}  // namespace halvora::fake
