// The Power BI reports, Power Apps and flows that the services list for the source, and the
// public-folder tree, which the EWS sidecar reads.
#include "halvora/auth/shared_credential.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/preview/preview_branch.hpp"
#include "halvora/sidecar_bridge/public_folders.hpp"

namespace halvora::preview {

namespace {

// The two prefixes are always written, so a report without a dataset reads "Dataset ID: None".
PreviewItem report_row(const nlohmann::json& report) {
  return {base::string_member_or(report, "id", ""),
          base::string_member_or(report, "name", "Unnamed Report"),
          "Dataset ID: " + base::string_member_or(report, "datasetId", "None"),
          "",
          "Web URL: " + base::string_member_or(report, "webUrl", ""),
          "pie-chart",
          std::nullopt};
}

// The member `name` of the object's "properties".
std::optional<std::string> property(const nlohmann::json& object, std::string_view name) {
  // Gives no value when the member is absent, which leaves the fallback text to each caller.
  return text_at(object, {"properties", name});
}

// The service keeps an app's identifier in the top-level "name" and what people see under
// "properties", so the id and the title come from different levels. flow_row reads flows in the
// same way.
PreviewItem app_row(const nlohmann::json& app) {
  return {base::string_member_or(app, "name", ""),
          property(app, "displayName").value_or("Unnamed App"),
          "Environment: " + text_at(app, {"properties", "environment", "name"}).value_or("Unknown"),
          property(app, "createdTime").value_or(""),
          "App Version: " + property(app, "appVersion").value_or("N/A"),
          "smartphone",
          std::nullopt};
}

PreviewItem flow_row(const nlohmann::json& flow) {
  return {base::string_member_or(flow, "name", ""),
          property(flow, "displayName").value_or("Unnamed Flow"),
          "State: " + property(flow, "state").value_or("Unknown"),
          property(flow, "createdTime").value_or(""),
          "",
          "workflow",
          std::nullopt};
}

// "{service} API Error: {status}. (Ensure token has {scopes} scopes)"
template <const char* Service, const char* Scopes>
Error service_refusal(net::Response& answer) {
  // The names are template arguments so that each instance is a plain function that a PageRequest
  // can hold as its refusal. The status is kept in the error beside the text, so a caller can
  // still test it. A 403 from Power Apps gives "Power Apps API Error: ", the status text of 403,
  // and the hint to check for Power Platform scopes.
  return Error(ErrorKind::refused,
               std::string(Service) + " API Error: " + net::status_text(answer.status()) +
                   ". (Ensure token has " + Scopes + " scopes)",
               answer.status());
}

// Arrays with static storage, as the template arguments of service_refusal require; a literal
// could not be used there.
constexpr char k_power_bi[] = "Power BI";
constexpr char k_power_apps[] = "Power Apps";
constexpr char k_power_automate[] = "Power Automate";
constexpr char k_power_platform[] = "Power Platform";

// One page of a service that refuses Graph tokens: through the source's sign-in, with tokens of
// the service's own resource, when the page sent it; else with the token given.
Result<PreviewPage> service_page(const BranchCall& call, auth::Resource resource,
                                 const PageRequest& listing) {
  // Without a source sign-in the call goes on with its own token, and a token meant for another
  // service ends in the listing's refusal text.
  if (!call.request.source_auth) return listing_page(call, listing);
  // The credential is a named local, so it lives until the listing made with it has returned.
  auth::SharedCredential credential(*call.request.source_auth, call.services.settings,
                                    call.services.clock);
  return listing_page(page_service(call.services, credential, resource), listing);
}

// The service and the scopes have the same name here, so one constant fills both places of the
// refusal text.
Result<PreviewPage> powerbi(const BranchCall& call) {
  return service_page(call, auth::Resource::powerbi,
                      {call.services.settings.powerbi_url + "/v1.0/myorg/reports", report_row,
                       false, service_refusal<k_power_bi, k_power_bi>});
}

// Apps and flows are asked of different hosts but share the Power Platform resource, and the
// refusal names that platform's scopes rather than the product's.
Result<PreviewPage> power_apps(const BranchCall& call) {
  return service_page(call, auth::Resource::powerplatform,
                      {call.services.settings.powerapps_url +
                           "/providers/Microsoft.PowerApps/apps?api-version=2021-02-01",
                       app_row, false, service_refusal<k_power_apps, k_power_platform>});
}

Result<PreviewPage> power_automate(const BranchCall& call) {
  return service_page(
      call, auth::Resource::powerplatform,
      {call.services.settings.flow_url +
           "/providers/Microsoft.ProcessSimple/environments/default/flows?api-version=2016-11-01",
       flow_row, false, service_refusal<k_power_automate, k_power_platform>});
}

// What is needed is checked in order: the admin address, the Outlook token, then the launcher.
// Each one missing gives its own row and ends the call before the sidecar is used. Failures of the
// sidecar become rows too, so this function itself returns no error.
Result<PreviewPage> public_folders(const BranchCall& call) {
  if (!call.request.admin_email) {
    return single_row({"pf_no_email", "Admin Email Required",
                       "Could not resolve admin email for EWS bind", "", "", "alert",
                       std::nullopt});
  }
  if (!call.request.source_outlook_token) {
    return single_row({"pf_no_token", "Authentication Required",
                       "Please re-authenticate to generate Outlook token", "", "", "alert",
                       std::nullopt});
  }
  // Shared by the two failures below, which differ only in the text; that text is taken by value
  // so it can be moved into the row.
  const auto error_row = [](std::string text) {
    return single_row({"pf_error", "Error fetching Public Folders", std::move(text), "", "",
                       "alert", std::nullopt});
  };
  // The launcher is held as a pointer and may be null, so it must be tested before it is
  // dereferenced below.
  if (call.services.sidecar_launcher == nullptr) {
    return error_row("The public-folder sidecar is not available");
  }
  const auto folders = sidecar_bridge::preview_public_folders(
      *call.services.sidecar_launcher, call.services.settings,
      base::Secret(*call.request.source_outlook_token), *call.request.admin_email);
  // The error is tested before the list is touched, and apart from the empty case, so a failed
  // read is not shown as an empty root.
  if (!folders) return error_row(folders.error().text);
  if (folders->empty()) {
    return single_row(
        {"empty_pf", "No Public Folders Found", "Root is empty", "", "", "folder", std::nullopt});
  }
  PreviewPage page;
  for (const auto& folder : *folders) {
    // The path serves as both id and title, which keeps folders of the same name under different
    // parents apart.
    page.items.push_back({folder.path, folder.path, folder.subtitle, "", folder.preview_text,
                          "folder", std::nullopt});
  }
  return page;
}

}  // namespace

// None of the four has named views, so each gives only its default function.
KeyPreview powerbi_preview() { return {powerbi}; }
KeyPreview power_apps_preview() { return {power_apps}; }
KeyPreview power_automate_preview() { return {power_automate}; }
KeyPreview public_folders_preview() { return {public_folders}; }

}  // namespace halvora::preview
