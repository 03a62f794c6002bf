// The Planner tasks of the signed-in user, and the device configuration profiles and compliance
// policies of the tenant's device management.
#include "halvora/base/json_args.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/preview/preview_branch.hpp"

namespace halvora::preview {

namespace {

// The values fill `PreviewItem` by position, so their order must follow its fields. A task with
// `percentComplete` 50 shows "Percent Complete: 50%".
PreviewItem planner_row(const nlohmann::json& task) {
  return {base::string_member_or(task, "id", ""),
          base::string_member_or(task, "title", "Unnamed Task"),
          "Priority: " + std::to_string(count_or_zero(task, "priority")),
          base::string_member_or(task, "dueDateTime", ""),
          "Percent Complete: " + std::to_string(count_or_zero(task, "percentComplete")) + "%",
          "check-square",
          std::nullopt};
}

// The fallback type is a template argument, so each instance is a plain function of one JSON
// object and can be passed as a row converter just like `planner_row`.
template <const char* Fallback>
PreviewItem policy_row(const nlohmann::json& policy) {
  return {base::string_member_or(policy, "id", ""),
          base::string_member_or(policy, "displayName", "Unnamed Policy"),
          type_name(base::string_member_or(policy, "@odata.type", Fallback)),
          base::string_member_or(policy, "lastModifiedDateTime", ""),
          "",
          "shield",
          std::nullopt};
}

// A string literal cannot be a template argument of pointer type, so these texts are named arrays
// with static storage.
constexpr char k_configuration[] = "Device Configuration";
constexpr char k_compliance[] = "Compliance Policy";

// A 403 reads "Intune Graph API Error: 403 Forbidden. (Ensure token has ...)". The status is also
// passed as a number, so callers need not parse the text; the body of the answer is left unread.
Error intune_refusal(net::Response& answer) {
  return Error(ErrorKind::refused,
               "Intune Graph API Error: " + net::status_text(answer.status()) +
                   ". (Ensure token has DeviceManagementConfiguration.Read.All scopes)",
               answer.status());
}

Result<PreviewPage> planner(const BranchCall& call) {
  return me_listing_page(call, {call.graph("/me/planner/tasks"), planner_row, false});
}

// Differs from `security` only in the collection it lists and in the type shown for a policy
// without "@odata.type".
Result<PreviewPage> intune(const BranchCall& call) {
  return listing_page(call, {call.graph("/deviceManagement/deviceConfigurations"),
                             policy_row<k_configuration>, false, intune_refusal});
}

Result<PreviewPage> security(const BranchCall& call) {
  return listing_page(call, {call.graph("/deviceManagement/deviceCompliancePolicies"),
                             policy_row<k_compliance>, false, intune_refusal});
}

}  // namespace

// The handlers have internal linkage, so other code reaches them through these three functions.
KeyPreview planner_preview() { return {planner}; }
KeyPreview intune_preview() { return {intune}; }
KeyPreview security_preview() { return {security}; }

}  // namespace halvora::preview
