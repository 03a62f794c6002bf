// Device management collections as Graph serves them: device configurations, compliance
// policies, app protection policies, mobile apps and conditional access policies, each listed
// page by page, read by id and created; on the beta endpoint the templates (security baselines
// among them, told by their templateType) and the intents created from them. Navigation members (a
// compliance policy's scheduled actions, a protection policy's apps, an intent's settings) are
// served only when expanded or asked for. Creates refuse what the service refuses: members it sets
// itself, an abstract type, a compliance policy without its scheduled actions, a conditional-access
// policy without its displayName or with a state it does not know.
#include "fake_cloud.hpp"
#include "halvora/base/time_text.hpp"
#include "intune_store.hpp"
#include "odata_query.hpp"
#include "routes.hpp"
#include "user_store.hpp"

namespace halvora::fake {

namespace {

// The navigation member of a collection, left out of a read unless $expand names it.
std::string navigation_of(const std::string& collection) {
  // The two collections below are the ones with such a member; the empty string tells shown_object
  // that there is nothing to strip.
  if (collection == k_compliance_policies) return "scheduledActionsForRule";
  if (collection == k_app_protection_policies) return "apps";
  return "";
}

// Works on a copy, so the stored object keeps its navigation members for a later read that expands
// them.
nlohmann::json shown_object(const nlohmann::json& object, const std::string& collection,
                            const std::string& expand) {
  auto shown = object;
  const auto navigation = navigation_of(collection);
  // A substring search is enough to see nested expands:
  // "scheduledActionsForRule($expand=scheduledActionConfigurations)" contains both names, so the
  // rules and their configurations stay.
  if (!navigation.empty() && expand.find(navigation) == std::string::npos) {
    shown.erase(navigation);
  }
  // Second level of the same rule: with "$expand=scheduledActionsForRule" alone the rules are
  // shown, each without its configurations. The contains test matters because the step above may
  // have removed the rules already.
  if (collection == k_compliance_policies && shown.contains("scheduledActionsForRule") &&
      expand.find("scheduledActionConfigurations") == std::string::npos) {
    for (auto& rule : shown["scheduledActionsForRule"]) rule.erase("scheduledActionConfigurations");
  }
  // Dropped whatever $expand says, since an intent's settings are read through the settings route.
  if (collection == k_intents) shown.erase("settings");
  return shown;
}

// The first member the service sets itself, at any depth, or "".
std::string read_only_member(const nlohmann::json& value,
                             std::initializer_list<std::string_view> members) {
  // Searches depth first, and an object's key is compared before its value is entered. For
  // {"conditions": {"id": "1"}} the key "conditions" does not match, the search goes into its
  // value, and "id" is returned. Strings, numbers and null end a branch with "".
  if (value.is_array()) {
    for (const auto& element : value) {
      if (auto found = read_only_member(element, members); !found.empty()) return found;
    }
  }
  if (!value.is_object()) return "";
  for (const auto& [key, member] : value.items()) {
    for (const auto name : members) {
      if (key == name) return key;
    }
    if (auto found = read_only_member(member, members); !found.empty()) return found;
  }
  return "";
}

// The type of an object to create below an abstract collection: "" when absent or unknown.
std::string concrete_type(const nlohmann::json& body) {
  // Tests the prefix alone: whatever name follows "#microsoft.graph." is accepted and returned
  // whole, prefix included.
  const auto it = body.find("@odata.type");
  if (it == body.end() || !it->is_string()) return "";
  const auto type = it->get<std::string>();
  return type.starts_with("#microsoft.graph.") ? type : "";
}

// Sets what the service owns on a new object. `modified` names the member for the change time,
// because conditional access calls it modifiedDateTime and the other collections
// lastModifiedDateTime. Both times come from one reading of the cloud's clock, so they are equal
// on a new object.
void stamp(Call& call, FakeCloud& cloud, nlohmann::json& created, const char* modified) {
  const auto now = base::format_utc(cloud.clock().system_now(), "%Y-%m-%dT%H:%M:%SZ");
  created["id"] = new_directory_id(call.tenant());
  created["createdDateTime"] = now;
  created[modified] = now;
}

// The collections that create an app protection policy, and the type each one creates.
constexpr std::pair<const char*, const char*> k_protection_collections[] = {
    {"iosManagedAppProtections", "iosManagedAppProtection"},
    {"androidManagedAppProtections", "androidManagedAppProtection"},
    {"defaultManagedAppProtections", "defaultManagedAppProtection"},
    {"targetedManagedAppConfigurations", "targetedManagedAppConfiguration"},
    {"windowsInformationProtectionPolicies", "windowsInformationProtectionPolicy"},
    {"mdmWindowsInformationProtectionPolicies", "mdmWindowsInformationProtectionPolicy"},
};

void add_create_routes(FakeCloud& cloud) {
  // Registers one POST route. `fixed_type` is the single type the path creates, or "" where the
  // body must name a type itself.
  const auto create = [&cloud](const std::string& collection, const std::string& path,
                               const std::string& fixed_type) {
    // The collection and type are captured by value, because the handler runs long after the loops
    // below have ended.
    cloud.graph().route("POST", path, [&cloud, collection, fixed_type](Call& call) {
      auto body = call.json_body();
      if (!body.is_object())
        return call.reply_error(400, "BadRequest", "The body is not an object.");
      // Conditional access has its own time members, its own required members and no @odata.type
      // rule, so it takes a separate branch in the checks.
      const bool conditional = collection == k_conditional_access_policies;
      const auto read_only =
          conditional ? read_only_member(body, {"id", "createdDateTime", "modifiedDateTime"})
                      : read_only_member(body, {"id", "createdDateTime", "lastModifiedDateTime",
                                                "version", "size"});
      // Checked before the type rules, so a body with both faults is answered with the read-only
      // member.
      if (!read_only.empty()) {
        return call.reply_error(400, "BadRequest",
                                "The property '" + read_only + "' is read-only.");
      }
      if (conditional) {
        if (!body.contains("displayName") || !body["displayName"].is_string()) {
          return call.reply_error(400, "BadRequest", "displayName is required.");
        }
        // An absent state becomes null, which differs from all three names, so one comparison
        // refuses a missing, mistyped or unknown state.
        const auto state = body.value("state", nlohmann::json());
        if (state != "enabled" && state != "disabled" &&
            state != "enabledForReportingButNotEnforced") {
          return call.reply_error(400, "BadRequest", "state is not a policy state.");
        }
        if (!body.contains("conditions") || !body["conditions"].is_object()) {
          return call.reply_error(400, "BadRequest", "conditions are required.");
        }
      } else if (!fixed_type.empty()) {
        // Needs an exact match: the iosManagedAppProtections path takes
        // "#microsoft.graph.iosManagedAppProtection" and nothing else.
        if (body.value("@odata.type", std::string()) != "#microsoft.graph." + fixed_type) {
          return call.reply_error(400, "BadRequest",
                                  "This collection creates " + fixed_type + " only.");
        }
      } else if (concrete_type(body).empty()) {
        return call.reply_error(400, "BadRequest",
                                "An @odata.type is required to create an abstract type.");
      }
      if (collection == k_compliance_policies) {
        // An absent member becomes null and fails the array test, so missing, malformed and empty
        // lists get the same answer.
        const auto rules = body.value("scheduledActionsForRule", nlohmann::json());
        if (!rules.is_array() || rules.empty()) {
          return call.reply_error(400, "BadRequest",
                                  "A compliance policy needs its scheduledActionsForRule.");
        }
      }
      // Runs after all checks. The read-only test has refused bodies with these members, so
      // stamping overwrites nothing a client sent.
      stamp(call, cloud, body, conditional ? "modifiedDateTime" : "lastModifiedDateTime");
      // The answer is the stored object itself, not passed through shown_object: a new compliance
      // policy comes back with its scheduled actions, which a plain read leaves out.
      call.reply_json(201, call.tenant().collection(collection).add(std::move(body)));
    });
  };
  // These pass no fixed type: three need an @odata.type in the body, and conditional access is
  // told apart by its collection name.
  for (const auto* name : {k_device_configurations, k_compliance_policies, k_mobile_apps,
                           k_conditional_access_policies}) {
    create(name, R"(/v1\.0/)" + std::string(name), "");
  }
  // Six paths feed one collection, so policies created through them are listed and read together
  // under managedAppPolicies.
  for (const auto& [path, type] : k_protection_collections) {
    create(k_app_protection_policies, R"(/v1\.0/deviceAppManagement/)" + std::string(path), type);
  }
}

void add_intent_routes(FakeCloud& cloud) {
  const std::string intents = R"(/beta/deviceManagement/intents)";
  cloud.graph().route("GET", intents, [&cloud](Call& call) {
    std::vector<nlohmann::json> shown;
    for (const auto& intent : call.tenant().collection(k_intents).items()) {
      shown.push_back(shown_object(intent, k_intents, ""));
    }
    call.reply_json(200, cloud.page_of(call, shown));
  });
  // Gives 404 for an unknown intent, but an empty page for an intent that has no settings.
  cloud.graph().route("GET", intents + R"(/([^/]+)/settings)", [&cloud](Call& call) {
    const auto* intent = call.tenant().collection(k_intents).find(call.param(1));
    if (!intent) return call.reply_error(404, "ResourceNotFound", "Resource not found.");
    std::vector<nlohmann::json> settings;
    for (const auto& setting : intent->value("settings", nlohmann::json::array())) {
      settings.push_back(setting);
    }
    call.reply_json(200, cloud.page_of(call, settings));
  });
  cloud.graph().route("GET", R"(/beta/deviceManagement/templates)", [&cloud](Call& call) {
    call.reply_json(200, cloud.page_of(call, call.tenant().collection(k_templates).items()));
  });
  cloud.graph().route(
      "POST", R"(/beta/deviceManagement/templates/([^/]+)/createInstance)", [&cloud](Call& call) {
        const auto body = call.json_body();
        if (!body.is_object() || !body.contains("displayName") ||
            !body["displayName"].is_string()) {
          return call.reply_error(400, "BadRequest", "displayName is required.");
        }
        // Refuses names outside the action's parameters, so a client that posts a whole intent,
        // with templateId for example, gets a 400.
        for (const auto& [member, value] : body.items()) {
          if (member != "displayName" && member != "description" && member != "settingsDelta" &&
              member != "roleScopeTagIds") {
            return call.reply_error(400, "BadRequest",
                                    "'" + member + "' is not a parameter of createInstance.");
          }
        }
        // The template comes from the path and the settings from settingsDelta, which is stored
        // under "settings" for the settings route to serve. A missing description is stored as
        // null and missing settings as an empty array.
        nlohmann::json intent = {
            {"@odata.type", "#microsoft.graph.deviceManagementIntent"},
            {"displayName", body["displayName"]},
            {"description", body.value("description", nlohmann::json())},
            {"templateId", call.param(1)},
            {"isAssigned", false},
            {"settings", body.value("settingsDelta", nlohmann::json::array())}};
        stamp(call, cloud, intent, "lastModifiedDateTime");
        auto& added = call.tenant().collection(k_intents).add(std::move(intent));
        // This action answers 200 where the plain creates answer 201, and shown_object takes the
        // settings out of the answer.
        call.reply_json(200, shown_object(added, k_intents, ""));
      });
}

}  // namespace

nlohmann::json& add_intune_template(Tenant& tenant, const std::string& id,
                                    const std::string& display_name,
                                    const std::string& template_type,
                                    const std::string& template_subtype) {
  // Two tests because of the capital letter: "microsoftEdgeSecurityBaseline" ends with
  // "SecurityBaseline", while plain "securityBaseline" begins with a small s and does not.
  const bool baseline =
      template_type == "securityBaseline" || template_type.ends_with("SecurityBaseline");
  // The caller chooses the id, so a test can name the template in a createInstance path without
  // looking it up.
  return tenant.collection(k_templates)
      .add({{"@odata.type", baseline ? "#microsoft.graph.securityBaselineTemplate"
                                     : "#microsoft.graph.deviceManagementTemplate"},
            {"id", id},
            {"displayName", display_name},
            {"description", nullptr},
            {"versionInfo", "2024"},
            {"isDeprecated", false},
            {"intentCount", 0},
            {"templateType", template_type},
            {"platformType", "windows10AndLater"},
            {"templateSubtype", template_subtype},
            {"publishedDateTime", "2024-01-01T00:00:00Z"}});
}

// Puts the object straight into the collection without the checks of the create routes, so a test
// can also store objects that a POST would refuse. The times are constants, which keeps listings
// the same from run to run.
nlohmann::json& add_intune_object(Tenant& tenant, const std::string& collection,
                                  const std::string& type, const std::string& display_name,
                                  const nlohmann::json& extra) {
  nlohmann::json object = {{"@odata.type", "#microsoft.graph." + type},
                           {"id", new_directory_id(tenant)},
                           {"displayName", display_name},
                           {"description", nullptr},
                           {"createdDateTime", "2024-04-01T07:00:00Z"},
                           {"lastModifiedDateTime", "2024-04-02T07:00:00Z"}};
  // Merges top-level members only: a nested object in `extra` replaces the default or adds a
  // member as a whole. Passing "id" here gives the object a known id.
  object.update(extra);
  return tenant.collection(collection).add(std::move(object));
}

void add_intune_routes(FakeCloud& cloud) {
  for (const auto* name :
       {k_device_configurations, k_compliance_policies, k_app_protection_policies, k_mobile_apps,
        k_conditional_access_policies}) {
    // Serves as the store key and as the end of the path; the handlers copy it because the loop
    // variable is gone when they run.
    const std::string collection = name;
    const auto path = R"(/v1\.0/)" + collection;
    cloud.graph().route("GET", path, [&cloud, collection](Call& call) {
      std::vector<nlohmann::json> shown;
      for (const auto& object : call.tenant().collection(collection).items()) {
        // The navigation member is stripped before $select applies, so selecting it without
        // expanding it does not bring it back.
        shown.push_back(select_members(shown_object(object, collection, call.query("$expand")),
                                       call.query("$select")));
      }
      call.reply_json(200, cloud.page_of(call, shown));
    });
    // The id is one path segment, so longer paths below an object do not match this pattern.
    cloud.graph().route("GET", path + R"(/([^/]+))", [collection](Call& call) {
      if (const auto* object = call.tenant().collection(collection).find(call.param(1))) {
        return call.reply_json(200, shown_object(*object, collection, call.query("$expand")));
      }
      call.reply_error(404, "ResourceNotFound", "Resource not found: " + call.param(1));
    });
  }
  add_create_routes(cloud);
  add_intent_routes(cloud);
}

}  // namespace halvora::fake
