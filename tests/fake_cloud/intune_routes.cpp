// Device management collections as Graph serves them: device configurations, compliance
// policies, app protection policies, mobile apps and conditional access policies, each listed
// page by page and read by id.
#include "fake_cloud.hpp"
#include "intune_store.hpp"
#include "odata_query.hpp"
#include "routes.hpp"
#include "user_store.hpp"

namespace halvora::fake {

nlohmann::json& add_intune_object(Tenant& tenant, const std::string& collection,
                                  const std::string& type, const std::string& display_name,
                                  const nlohmann::json& extra) {
  nlohmann::json object = {{"@odata.type", "#microsoft.graph." + type},
                           {"id", new_directory_id(tenant)},
                           {"displayName", display_name},
                           {"description", nullptr},
                           {"createdDateTime", "2024-04-01T07:00:00Z"},
                           {"lastModifiedDateTime", "2024-04-02T07:00:00Z"}};
  object.update(extra);
  return tenant.collection(collection).add(std::move(object));
}

void add_intune_routes(FakeCloud& cloud) {
  for (const auto* name :
       {k_device_configurations, k_compliance_policies, k_app_protection_policies, k_mobile_apps,
        k_conditional_access_policies}) {
    const std::string collection = name;
    const auto path = R"(/v1\.0/)" + collection;
    cloud.graph().route("GET", path, [&cloud, collection](Call& call) {
      std::vector<nlohmann::json> shown;
      for (const auto& object : call.tenant().collection(collection).items()) {
        shown.push_back(select_members(object, call.query("$select")));
      }
      call.reply_json(200, cloud.page_of(call, shown));
    });
    cloud.graph().route("GET", path + R"(/([^/]+))", [collection](Call& call) {
      if (const auto* object = call.tenant().collection(collection).find(call.param(1))) {
        return call.reply_json(200, *object);
      }
      call.reply_error(404, "ResourceNotFound", "Resource not found: " + call.param(1));
    });
  }
}

}  // namespace halvora::fake
