/*
 * Copies device-management objects and conditional-access policies from the source tenant to the
 * destination through Microsoft Graph, one category after the other. The source objects of a
 * category are read in full, the destination's listing is indexed, and an object the index does
 * not hold goes to the category's callback, which posts a cleaned copy or logs that it needs work
 * by hand. A listing that fails is logged and the next category still runs. Stop requests are
 * looked at before a category and before each object. Security baselines share the matching but go
 * through the beta endpoint, with a body built from their settings.
 */
#include "halvora/workloads/intune/intune.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvora/engine/scope.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/kit/destination_index.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/kit/once_per_run.hpp"

namespace halvora::workloads::intune {

namespace {

// The types of the templates that security baselines are made from.
constexpr std::array<std::string_view, 4> k_baseline_template_types = {
    "securityBaseline", "advancedThreatProtectionSecurityBaseline", "microsoftEdgeSecurityBaseline",
    "microsoftOffice365ProPlusSecurityBaseline"};

using Json = nlohmann::json;

// Gives nothing for a non-object, a missing member or one that is not a string, null included. The
// value() of nlohmann::json would throw on a non-object or a null member, and one odd object would
// then end the run.
std::optional<std::string> text_of(const Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// "#microsoft.graph.iosManagedAppProtection" -> "iosManagedAppProtection".
std::string type_name(const Json& object) {
  auto type = text_of(object, "@odata.type").value_or("");
  // A type without this prefix is returned unchanged, and an object without "@odata.type" gives
  // "", which matches no entry in the tables below.
  constexpr std::string_view prefix = "#microsoft.graph.";
  if (type.starts_with(prefix)) type.erase(0, prefix.size());
  return type;
}

// Members the service sets itself and refuses in a create, at any depth: ids, stamps, versions
// and the annotations of a read.
void remove_read_only(Json& value, std::initializer_list<std::string_view> stamps) {
  // Arrays are walked as well, so the objects inside lists such as the expanded scheduled actions
  // or apps lose their ids too.
  if (value.is_array()) {
    for (auto& element : value) remove_read_only(element, stamps);
    return;
  }
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end();) {
    const std::string& key = it.key();
    const bool annotation = key.find("@odata.") != std::string::npos && key != "@odata.type";
    bool stamp = false;
    // The whole key is compared, so "id" removes "id" but leaves "templateId".
    for (const auto name : stamps) stamp = stamp || key == name;
    if (annotation || stamp) {
      // erase returns the iterator to the next member, so only the other branch advances. The key
      // is a reference into the erased member and must not be used after this.
      it = value.erase(it);
    } else {
      remove_read_only(it.value(), stamps);
      ++it;
    }
  }
}

// What the service sets on every device-management object.
void remove_managed_read_only(Json& object) {
  remove_read_only(object, {"id", "createdDateTime", "lastModifiedDateTime", "version"});
}

// Apps that cannot be created whole through Graph: their content or their store licence stays
// in the source tenant.
bool needs_manual_app(const std::string& type) {
  static const std::set<std::string, std::less<>> k_manual_types = {"win32LobApp",
                                                                    "windowsMobileMSI",
                                                                    "windowsAppX",
                                                                    "windowsUniversalAppX",
                                                                    "macOSDmgApp",
                                                                    "macOSPkgApp",
                                                                    "iosVppApp",
                                                                    "macOsVppApp",
                                                                    "managedIOSStoreApp",
                                                                    "managedAndroidStoreApp",
                                                                    "androidManagedStoreApp",
                                                                    "microsoftStoreForBusinessApp"};
  // The suffix catches line-of-business types that the set does not list, such as "iosLobApp". The
  // comparison is case-sensitive, and the type must already be without its "#microsoft.graph."
  // prefix.
  return type.ends_with("LobApp") || k_manual_types.contains(type);
}

// The collection below deviceAppManagement that creates an app protection policy of the type.
std::optional<std::string> protection_collection(const std::string& type) {
  // A table and not an added "s", because the plurals are irregular:
  // "windowsInformationProtectionPolicy" becomes "windowsInformationProtectionPolicies". A type
  // that is not here gives nothing, which the caller turns into a manual item.
  static const std::array<std::pair<std::string_view, std::string_view>, 6> k_collections = {{
      {"iosManagedAppProtection", "iosManagedAppProtections"},
      {"androidManagedAppProtection", "androidManagedAppProtections"},
      {"defaultManagedAppProtection", "defaultManagedAppProtections"},
      {"targetedManagedAppConfiguration", "targetedManagedAppConfigurations"},
      {"windowsInformationProtectionPolicy", "windowsInformationProtectionPolicies"},
      {"mdmWindowsInformationProtectionPolicy", "mdmWindowsInformationProtectionPolicies"},
  }};
  for (const auto& [name, collection] : k_collections) {
    if (name == type) return std::string(collection);
  }
  return std::nullopt;
}

// The ids a conditional-access policy names in its users, groups, locations and applications:
// they belong to the source tenant. Keywords are the same in every tenant.
std::vector<std::string> source_ids_in(const Json& policy) {
  static const std::set<std::string, std::less<>> k_keywords = {
      "All", "None", "GuestsOrExternalUsers", "AllTrusted", "Office365"};
  // Each area has room for four lists; the shorter ones are filled up with nullptr, which the loop
  // skips.
  static const std::array<std::pair<const char*, std::array<const char*, 4>>, 3> k_lists = {{
      {"users", {"includeUsers", "excludeUsers", "includeGroups", "excludeGroups"}},
      {"locations", {"includeLocations", "excludeLocations", nullptr, nullptr}},
      {"applications", {"includeApplications", "excludeApplications", nullptr, nullptr}},
  }};
  std::vector<std::string> named;
  // value() throws on anything but an object, hence the check before it. A policy whose conditions
  // are missing or null names no ids.
  const auto conditions = policy.is_object() ? policy.value("conditions", Json()) : Json();
  if (!conditions.is_object()) return named;
  for (const auto& [area, lists] : k_lists) {
    const auto it = conditions.find(area);
    if (it == conditions.end() || !it->is_object()) continue;
    for (const char* list : lists) {
      if (!list || !it->contains(list) || !(*it)[list].is_array()) continue;
      for (const auto& id : (*it)[list]) {
        if (id.is_string() && !k_keywords.contains(id.get<std::string>())) {
          // The list name goes in front of the id, as in "excludeGroups 1234", so that the note
          // tells where in the policy the id has to be mapped. An id used in two lists appears
          // twice.
          named.push_back(std::string(list) + " " + id.get<std::string>());
        }
      }
    }
  }
  return named;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

class IntuneCopy {
 public:
  // The scope is kept by reference and must outlive this object.
  explicit IntuneCopy(engine::Scope& scope)
      : m_scope(scope), m_beta(scope.settings().graph_url + "/beta") {}

  void run() {
    if (!step(10.0, "Fetching Source Device Configurations...")) return;
    copy_category("Device Configuration", "Unnamed Config",
                  "/deviceManagement/deviceConfigurations", "", [&](Json object, auto& log_as) {
                    remove_managed_read_only(object);
                    create(log_as, m_scope.graph() + "/deviceManagement/deviceConfigurations",
                           object);
                  });
    if (!step(30.0, "Migrating Compliance Policies...")) return;
    copy_category(
        "Compliance Policy", "Unnamed Compliance", "/deviceManagement/deviceCompliancePolicies",
        "?$expand=" + net::encode_query_value(
                          "scheduledActionsForRule($expand=scheduledActionConfigurations)"),
        [&](Json object, auto& log_as) {
          remove_managed_read_only(object);
          create(log_as, m_scope.graph() + "/deviceManagement/deviceCompliancePolicies", object);
        });
    if (!step(50.0, "Migrating App Protection Policies...")) return;
    copy_category(
        "App Protection", "Unnamed App Protection", "/deviceAppManagement/managedAppPolicies",
        "?$expand=apps", [&](Json object, auto& log_as) {
          // The listing mixes policies of several types, while each type is created in a
          // collection of its own. The type picks the collection here, before the object is
          // posted.
          const auto collection = protection_collection(type_name(object));
          if (!collection) {
            return m_scope.log(log_as.type, log_as.name, engine::ItemStatus::manual_action,
                               "Policies of type " + type_name(object) +
                                   " cannot be created through Graph; recreate it by hand.");
          }
          remove_managed_read_only(object);
          create(log_as, m_scope.graph() + "/deviceAppManagement/" + *collection, object);
        });
    if (!step(70.0, "Migrating Mobile Apps...")) return;
    copy_category(
        "Mobile App", "Unnamed App", "/deviceAppManagement/mobileApps", "",
        [&](Json object, auto& log_as) {
          const auto type = type_name(object);
          if (needs_manual_app(type)) {
            return m_scope.log(log_as.type, log_as.name, engine::ItemStatus::manual_action,
                               "Apps of type " + type +
                                   " carry store licences or uploaded content; add it in the "
                                   "destination tenant by hand.");
          }
          // Apps also lose "size", which the shared list of managed members does not hold.
          remove_read_only(object,
                           {"id", "createdDateTime", "lastModifiedDateTime", "version", "size"});
          create(log_as, m_scope.graph() + "/deviceAppManagement/mobileApps", object);
        });
    if (!step(90.0, "Migrating Conditional Access...")) return;
    copy_category("Conditional Access", "Unnamed CA Policy", "/identity/conditionalAccess/policies",
                  "", [&](Json object, auto& log_as) {
                    // These policies have "modifiedDateTime" where device-management objects have
                    // "lastModifiedDateTime", so they bring their own list.
                    remove_read_only(object, {"id", "createdDateTime", "modifiedDateTime"});
                    // The copy is created disabled whatever the source's state, so it enforces
                    // nothing in the destination until someone turns it on. The check is needed
                    // because operator[] with a name throws on an array or a plain value and would
                    // turn null into an object.
                    if (object.is_object()) object["state"] = "disabled";
                    const auto named = source_ids_in(object);
                    // The policy is posted in both cases. With source ids in it the item is logged
                    // as a manual action with those ids in the note; with none it is logged as
                    // migrated but disabled. If the post fails, neither status is used and the
                    // item is failed.
                    create(log_as, m_scope.graph() + "/identity/conditionalAccess/policies", object,
                           named.empty() ? engine::ItemStatus::migrated_disabled
                                         : engine::ItemStatus::manual_action,
                           named.empty() ? std::optional<std::string>()
                                         : "Created disabled; map these source ids by hand: " +
                                               joined(named));
                  });
    // Baselines are copied only when the setting is present and true.
    if (m_scope.config().migrate_security_baselines.value_or(false)) {
      if (!step(95.0, "Migrating Security Baselines (Beta)...")) return;
      copy_baselines();
    }
    // A stop during the last category would otherwise still be reported as a completed migration.
    if (m_scope.stop_requested()) return;
    m_scope.progress(100.0, "Completed Intune Migration", "Done");
  }

 private:
  // One source object of a category, and the index of what the category's destination holds.
  struct Item {
    std::string_view type;
    std::string name;
    std::optional<std::string> key;  // displayName and "@odata.type", when there is a name
    std::string source_id;
    // Refers to the index owned by copy_objects, which lives as long as its loop. create adds new
    // copies to it through this reference.
    kit::DestinationIndex& there;

    kit::SourceElement source() const { return {source_id, key}; }
  };

  // Used for the destination's objects and for the source's, so both sides build the same key. The
  // type is part of it: an iOS and an Android configuration both called "Wi-Fi" get different keys
  // and are not taken for each other.
  static std::optional<std::string> key_of(const Json& object) {
    const auto name = text_of(object, "displayName");
    if (!name) return std::nullopt;
    return *name + '\n' + text_of(object, "@odata.type").value_or("");
  }

  // Which copy each nameless source object of a category became, across runs.
  kit::StoredCopies stored_copies(std::string_view item_type) const {
    // The category is part of the map's name, for example "intune Mobile App". Changing the text
    // of an item type therefore also changes where its stored copies are looked up, and earlier
    // entries would no longer be found.
    return {m_scope.id_maps(), m_scope.tenants(), "intune " + std::string(item_type)};
  }

  // Begins a category: its event, unless the run is asked to stop.
  bool step(double progress, std::string status) {
    if (m_scope.stop_requested()) return false;
    m_scope.progress(progress, std::move(status), "Intune");
    return true;
  }

  // The callback gets its own copy of the object to change and the Item to log under. It runs only
  // for objects not found at the destination.
  template <class Copy>
  void copy_category(std::string_view item_type, std::string_view fallback, const std::string& path,
                     const std::string& expand, const Copy& copy) {
    auto objects = graph::fetch_all_pages(m_scope.source(), m_scope.graph() + path + expand);
    if (!objects) {
      return kit::log_not_listed(m_scope, item_type, "Fetch", kit::ListedSide::source, {},
                                 objects.error());
    }
    // The destination is listed without the expand, as matching needs only the name and type of
    // its objects.
    copy_objects(item_type, fallback, m_scope.graph() + path, *objects, copy);
  }

  template <class Copy>
  void copy_objects(std::string_view item_type, std::string_view fallback,
                    const std::string& dest_listing, std::vector<Json>& objects, const Copy& copy) {
    // With nothing to copy, the destination is not listed at all.
    if (objects.empty()) return;
    // Named objects are matched by name and type, the n-th source object of a name with the n-th
    // destination object; nameless ones by the stored map.
    auto there = kit::index_listing(
        m_scope.dest(), dest_listing,
        kit::DestinationIndex(kit::MatchRule::nth_of_name, {.stored = stored_copies(item_type)}),
        key_of);
    for (auto& object : objects) {
      if (m_scope.stop_requested()) return;
      // Checked inside the loop so that each source object gets its own entry when the
      // destination's listing failed, and not one entry for the whole category.
      if (!there) {
        // Without the destination's objects, a create could make a second copy of one.
        kit::log_not_listed(
            m_scope, item_type, text_of(object, "displayName").value_or(std::string(fallback)),
            kit::ListedSide::destination, "the objects of this type", there.error());
        continue;
      }
      // The name, key and id are taken out before the object is moved into the callback below;
      // afterwards it must not be read.
      Item item{item_type, text_of(object, "displayName").value_or(std::string(fallback)),
                key_of(object), text_of(object, "id").value_or(""), *there};
      if (const auto found = there->find(item.source())) {
        m_scope.log(item.type, item.name, engine::ItemStatus::skipped,
                    engine::skip_text(found->reason));
      } else {
        copy(std::move(object), item);
      }
    }
  }

  // Security baselines are intents made from a security baseline template: each is created from
  // its template with its settings. Intents of other templates (endpoint security, device
  // configuration) are not baselines.
  void copy_baselines() {
    // Shared by the two listings that follow. If either fails, the category ends with one item,
    // since without the templates no intent can be told to be a baseline.
    const auto fail_listing = [&](const Error& error) {
      kit::log_not_listed(m_scope, "Security Baseline", "Fetch", kit::ListedSide::source, {},
                          error);
    };
    auto templates =
        graph::fetch_all_pages(m_scope.source(), m_beta + "/deviceManagement/templates");
    if (!templates) return fail_listing(templates.error());
    std::set<std::string> baseline_templates;
    for (const auto& found : *templates) {
      const auto type = text_of(found, "templateType").value_or("");
      if (std::ranges::find(k_baseline_template_types, type) != k_baseline_template_types.end()) {
        baseline_templates.insert(text_of(found, "id").value_or(""));
      }
    }
    const std::string listing = m_beta + "/deviceManagement/intents";
    auto intents = graph::fetch_all_pages(m_scope.source(), listing);
    if (!intents) return fail_listing(intents.error());
    // An intent stays only if its templateId is among the ids collected above. This runs before
    // copy_objects, so other intents are neither created nor logged.
    std::erase_if(*intents, [&](const Json& intent) {
      return !baseline_templates.contains(text_of(intent, "templateId").value_or(""));
    });
    copy_objects(
        "Security Baseline", "Unnamed Baseline", listing, *intents, [&](Json intent, Item& item) {
          const auto id = text_of(intent, "id");
          const auto template_id = text_of(intent, "templateId");
          // The id is needed to read the settings and the template id to build the create address,
          // so an intent without either cannot go on.
          if (!id || !template_id) {
            return m_scope.log(item.type, item.name, engine::ItemStatus::failed,
                               "The baseline names no template.");
          }
          // The settings are not part of the listed intent and take a request of their own for
          // each baseline. When it fails, the baseline is failed and not created without them.
          auto settings = graph::fetch_all_pages(
              m_scope.source(), listing + "/" + net::encode_path_segment(*id) + "/settings");
          if (!settings)
            return m_scope.log(item.type, item.name, engine::ItemStatus::failed,
                               settings.error().text);
          Json delta = Json::array();
          for (auto& setting : *settings) {
            // The empty list removes annotations only; the ids inside a setting stay.
            remove_read_only(setting, {});
            delta.push_back(std::move(setting));
          }
          // Built from scratch and not from the intent, so nothing else of the source object is
          // sent. With no settings, "settingsDelta" is an empty array and not null.
          Json body = {{"displayName", text_of(intent, "displayName").value_or("")},
                       {"description", text_of(intent, "description").value_or("")},
                       {"settingsDelta", std::move(delta)}};
          create(item,
                 m_beta + "/deviceManagement/templates/" + net::encode_path_segment(*template_id) +
                     "/createInstance",
                 body);
        });
  }

  // POSTs the object and logs the outcome. A nameless object's copy goes into the stored map, so
  // that a later run finds it.
  void create(Item& item, const std::string& url, const Json& body,
              engine::ItemStatus status = engine::ItemStatus::migrated,
              std::optional<std::string> note = std::nullopt) {
    // A failed post is logged with its error and returns, so nothing is remembered for it and a
    // later run can try again.
    auto created = m_scope.dest().post(url, body);
    if (!created)
      return m_scope.log(item.type, item.name, engine::ItemStatus::failed, created.error().text);
    m_scope.log(item.type, item.name, status, std::move(note));
    const auto copy_id = text_of(*created, "id");
    if (!copy_id) return;
    // The copy already exists at this point, so a failure to remember it is a second entry, a
    // warning, next to the outcome logged above.
    if (auto kept = item.there.remember(item.source(), *copy_id); !kept) {
      m_scope.log(item.type, item.name, engine::ItemStatus::warning,
                  kit::not_remembered_text(kept.error()));
    }
  }

  engine::Scope& m_scope;
  // The beta root, used for templates, intents and the creation of baselines; the other categories
  // use the scope's own Graph root.
  std::string m_beta;
};

}  // namespace

// Succeeds even when objects or whole listings failed, as those are reported as items only. The
// copier is made inside the callback, so no state is carried from one call to the next.
Status migrate_intune(engine::Scope& scope) {
  return kit::once_per_run(scope, {"intune", "Intune", "Device management", "migrated"}, [&] {
    IntuneCopy(scope).run();
    return Status{};
  });
}

}  // namespace halvora::workloads::intune
