/*
 * Downloads one report, app or flow as a package into the download folder. The public functions
 * only choose a SingleExport record; export_one reads the arguments, picks the source of the
 * token, sends the request, checks the status and streams the body to disk. It returns at the
 * first error, so no file is touched before the service has answered with success.
 */
#include "halvora/export/single_export.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "halvora/auth/shared_credential.hpp"
#include "halvora/export/export_result.hpp"
#include "halvora/export/file_names.hpp"
#include "halvora/export/file_output.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/net/url.hpp"

namespace halvora::exports {

namespace {

// What differs between the three exports.
struct SingleExport {
  // Points at a member of Settings, not at an address, so the records can be compile-time
  // constants while the address is read from the settings of each call.
  const std::string base::Settings::*endpoint;
  std::string_view method;
  std::string_view path_before_id;
  std::string_view path_after_id;
  auth::Resource resource;
  // Added after the name has been filtered, which is why its dot survives.
  std::string_view file_suffix;
  // Appended directly to the status text, hence the leading full stop.
  std::string_view note;
};

constexpr SingleExport k_powerbi_report{
    &base::Settings::powerbi_url,
    "GET",
    "/v1.0/myorg/reports/",
    "/Export",
    auth::Resource::powerbi,
    ".pbix",
    ". Note: Microsoft API strictly requires a Power BI Premium or PPU capacity to export .pbix "
    "files via API. If you have a standard Pro license, please use the Bulk Upload tool instead."};

// Apps and flows ask for a token of the same resource but are reached at different addresses.
constexpr SingleExport k_power_app{
    &base::Settings::powerapps_url,
    "POST",
    "/providers/Microsoft.BusinessAppPlatform/environments/default/apps/",
    "/export",
    auth::Resource::powerplatform,
    "_Solution.zip",
    ". (Note: Exporting Canvas apps requires specific ALM setup or manual package creation via "
    "Maker portal)"};

constexpr SingleExport k_power_automate_flow{
    &base::Settings::flow_url,
    "POST",
    "/providers/Microsoft.ProcessSimple/environments/default/flows/",
    "/export",
    auth::Resource::powerplatform,
    "_Flow.zip",
    ". (Note: Exporting Flows via API requires specific ALM setups or premium capacity)"};

Result<nlohmann::ordered_json> export_one(const base::CommandArgs& args,
                                          const ExportServices& services,
                                          const SingleExport& kind) {
  auto id = args.text("id");
  if (!id) return fail(id.error());
  auto name = args.text("name");
  if (!name) return fail(name.error());
  // Read even when a source credential is given, so an unreadable token rejects the call either
  // way.
  auto page_token = args.text("token");
  if (!page_token) return fail(page_token.error());
  auto source_auth = args.optional_read("sourceAuth", auth::read_auth_credential);
  if (!source_auth) return fail(source_auth.error());

  // Declared ahead of `service`, as is `http`, so that both are destroyed after it.
  std::unique_ptr<auth::TokenSource> tokens;
  // The Result around the optional was checked above for a bad credential; this asks whether one
  // was given at all. That is why the credential itself needs two dereferences.
  if (*source_auth) {
    tokens = std::make_unique<auth::SharedCredential>(std::move(**source_auth), services.settings,
                                                      services.clock);
  } else {
    tokens = std::make_unique<auth::FixedToken>(base::Secret(std::move(*page_token)));
  }

  net::HttpClient http;
  const graph::Service service({http, services.sleeper}, *tokens, auth::AccountKind::business,
                               kind.resource);
  // The id lands between the two path parts, as in ".../flows/" + id + "/export". A raw slash in
  // it would change which resource the URL names, so it is encoded as one segment.
  const std::string url = services.settings.*kind.endpoint + std::string(kind.path_before_id) +
                          net::encode_path_segment(*id) + std::string(kind.path_after_id);
  // Passed as a builder rather than a finished request, so that a repeated attempt can start from
  // a fresh one.
  auto response = service.call(
      [&]() -> Result<net::Request> { return net::Request(std::string(kind.method), url); });
  if (!response) return fail(response.error());
  if (!net::is_success(response->status())) {
    return fail("Export failed with status: " + net::status_text(response->status()) +
                std::string(kind.note));
  }

  // The hyphen is not kept by this filter: a report named "Q1-2/Sales" is saved as
  // "Q1_2_Sales.pbix".
  const auto path = download_folder() / (safe_file_stem(*name, NameFilter::letters_digits_blank) +
                                         std::string(kind.file_suffix));
  // The kind of failure is dropped here; the page gets only its text.
  if (auto saved = save_body(*response, path); !saved) return fail(saved.error().text);
  return export_result("Successfully exported to {path}", path);
}

}  // namespace

Result<nlohmann::ordered_json> export_powerbi_report(const base::CommandArgs& args,
                                                     const ExportServices& services) {
  return export_one(args, services, k_powerbi_report);
}

Result<nlohmann::ordered_json> export_power_app(const base::CommandArgs& args,
                                                const ExportServices& services) {
  return export_one(args, services, k_power_app);
}

// A flow differs from the other exports by its record alone, so a change in export_one affects all
// three.
Result<nlohmann::ordered_json> export_power_automate_flow(const base::CommandArgs& args,
                                                          const ExportServices& services) {
  return export_one(args, services, k_power_automate_flow);
}

}  // namespace halvora::exports
