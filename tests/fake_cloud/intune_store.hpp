#pragma once

// Intune and conditional access of a tenant: each collection is the tenant's JSON collection of
// the same name as its Graph path below /v1.0.

#include <nlohmann/json.hpp>

#include <string>

#include "tenant.hpp"

namespace halvora::fake {

inline constexpr const char* k_device_configurations = "deviceManagement/deviceConfigurations";
inline constexpr const char* k_compliance_policies = "deviceManagement/deviceCompliancePolicies";
inline constexpr const char* k_app_protection_policies = "deviceAppManagement/managedAppPolicies";
inline constexpr const char* k_mobile_apps = "deviceAppManagement/mobileApps";
inline constexpr const char* k_conditional_access_policies = "identity/conditionalAccess/policies";
// Security baselines and other template-based profiles, served on the beta endpoint. An intent's
// settings are kept in its "settings" member and served by their own route.
inline constexpr const char* k_intents = "deviceManagement/intents";
// The templates that intents are made from, on the beta endpoint.
inline constexpr const char* k_templates = "deviceManagement/templates";

// An object of one of those collections: "@odata.type" "#microsoft.graph.{type}", a directory
// id, displayName, description, createdDateTime, lastModifiedDateTime; `extra` members are added
// or replace those. Gives the object.
nlohmann::json& add_intune_object(Tenant& tenant, const std::string& collection,
                                  const std::string& type, const std::string& display_name,
                                  const nlohmann::json& extra = nlohmann::json::object());

// A template of the tenant: a securityBaselineTemplate for the security baseline types
// ("securityBaseline", "microsoftEdgeSecurityBaseline", ...), else a deviceManagementTemplate
// ("securityTemplate" with a subtype such as "firewall", "deviceConfiguration", ...).
nlohmann::json& add_intune_template(Tenant& tenant, const std::string& id,
                                    const std::string& display_name,
                                    const std::string& template_type,
                                    const std::string& template_subtype = "none");

}  // namespace halvora::fake
