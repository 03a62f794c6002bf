// The Power BI REST API of "My workspace": the report list, a report's .pbix export, imports of
// .pbix files (multipart/form-data, as the service takes them) and the state of an import.
// Answers take the shapes of the service's reference; a token for another audience is refused by
// the host before a route runs.
#include "fake_cloud.hpp"
#include "powerbi_store.hpp"
#include "routes.hpp"

namespace halvora::fake {

namespace {

// Serves a tenant's reports and imports from two places that must agree: the tenant's report list,
// and PowerBiStore, which keeps .pbix content by report id along with the imports. Posting a file
// only records an import; its content is not looked at yet. Each later GET of that import counts
// down its polls, and the one that finds the count at zero runs finish_import, which tests the
// content with is_zip, settles the state and, on success, stores the content under a new or
// existing report. import_json then turns the record into the answer.
bool is_zip(const Blob& blob) {
  if (blob.size() < 4) return false;
  std::string magic;
  blob.read(0, 4, magic);
  return magic == std::string("PK\x03\x04", 4);
}

nlohmann::json import_json(const PowerBiImport& import) {
  nlohmann::json body = {{"id", import.id},
                         {"importState", import.state},
                         {"name", import.display_name},
                         {"connectionType", "import"},
                         {"source", "Upload"},
                         {"createdDateTime", "2026-01-01T00:00:00Z"},
                         {"updatedDateTime", "2026-01-01T00:00:00Z"}};
  if (import.report_id) {
    // The extra pair of braces makes this an array holding one object; with one pair fewer it
    // would become a plain object.
    body["reports"] = {{{"id", *import.report_id}, {"name", import.display_name}}};
    body["datasets"] = {{{"id", "dataset-" + *import.report_id}, {"name", import.display_name}}};
  }
  if (import.state == "Failed") {
    body["error"] = {{"code", "PackageNotValid"},
                     {"details", "The file is not a valid Power BI package."}};
  }
  return body;
}

// An import that has published: its report, created or replaced as its name-conflict rule says.
void finish_import(Tenant& tenant, PowerBiStore& store, PowerBiImport& import) {
  // A file that is not a zip was still accepted with 202 when posted, so the failure first shows
  // here, in the polled state.
  if (!is_zip(import.content)) {
    import.state = "Failed";
    return;
  }
  auto& reports = tenant.collection("powerbi_reports");
  nlohmann::json* existing = nullptr;
  for (const auto& report : reports.items()) {
    if (report.contains("name") && report["name"] == import.display_name) {
      existing = reports.find(report["id"].get<std::string>());
      break;
    }
  }
  // Failing before any write leaves the existing report and its content as they were.
  if (existing != nullptr && import.name_conflict == "Abort") {
    import.state = "Failed";
    return;
  }
  // When no report has the name, this is false even for the overwriting rules, so they add a
  // report like the others.
  const bool replace = existing != nullptr && (import.name_conflict == "CreateOrOverwrite" ||
                                               import.name_conflict == "Overwrite");
  if (replace) {
    const auto id = (*existing)["id"].get<std::string>();
    // Replacing keeps the report's id and its entry in the list; only the bytes that Export gives
    // change.
    store.report_content.insert_or_assign(id, import.content);
    import.report_id = id;
  } else {
    import.report_id = store.add_report(tenant, import.display_name, import.content)["id"];
  }
  import.state = "Succeeded";
}

}  // namespace

void add_powerbi_routes(FakeCloud& cloud) {
  cloud.powerbi().route("GET", R"(/v1\.0/myorg/reports)", [](Call& call) {
    call.reply_json(200, {{"@odata.context", "http://wabi/v1.0/myorg/$metadata#reports"},
                          {"value", call.tenant().collection("powerbi_reports").items()}});
  });

  cloud.powerbi().route("GET", R"(/v1\.0/myorg/reports/([^/]+)/Export)", [](Call& call) {
    auto& store = call.tenant().state<PowerBiStore>();
    const auto content = store.report_content.find(call.param(1));
    // A report needs both a list entry and stored content to be exported; one put straight into
    // the collection without add_report is listed but answers 404 here.
    if (call.tenant().collection("powerbi_reports").find(call.param(1)) == nullptr ||
        content == store.report_content.end()) {
      return call.reply_error(404, "PowerBIEntityNotFound", "Couldn't find the report.");
    }
    serve_blob(call, content->second);
  });

  cloud.powerbi().route("POST", R"(/v1\.0/myorg/imports)", [](Call& call) {
    static const std::set<std::string> k_conflicts = {"Abort", "CreateOrOverwrite",
                                                      "GenerateUniqueName", "Ignore", "Overwrite"};
    const auto display_name = call.query("datasetDisplayName");
    const auto conflict =
        call.query("nameConflict").empty() ? std::string("Ignore") : call.query("nameConflict");
    if (display_name.empty()) {
      return call.reply_error(400, "InvalidRequest", "datasetDisplayName is required.");
    }
    if (!k_conflicts.contains(conflict)) {
      return call.reply_error(400, "InvalidRequest", "nameConflict is not valid.");
    }
    const auto& request = call.request();
    // The first entry of the form is taken whatever its field name, but it must carry a file name.
    if (!request.is_multipart_form_data() || request.files.empty() ||
        request.files.begin()->second.filename.empty()) {
      return call.reply_error(400, "InvalidRequest",
                              "The file must be sent as multipart/form-data.");
    }
    auto& store = call.tenant().state<PowerBiStore>();
    PowerBiImport import;
    import.id = "import-" + std::to_string(++store.serial);
    import.display_name = display_name;
    import.name_conflict = conflict;
    import.content = Blob::bytes(request.files.begin()->second.content);
    import.polls_until_done =
        store.stuck_publishing.contains(display_name) ? -1 : store.publishing_polls;
    // Copied before the import is moved into the map, because the answer below still needs the id.
    const auto id = import.id;
    store.imports.insert_or_assign(id, std::move(import));
    call.reply_json(202, {{"id", id}});
  });

  cloud.powerbi().route("GET", R"(/v1\.0/myorg/imports/([^/]+))", [](Call& call) {
    auto& store = call.tenant().state<PowerBiStore>();
    const auto it = store.imports.find(call.param(1));
    if (it == store.imports.end()) {
      return call.reply_error(404, "PowerBIEntityNotFound", "Couldn't find the import.");
    }
    auto& import = it->second;
    // The order of these tests matters: the count drops only while publishing and not negative.
    // With a count of 1, the first poll sees 1, lowers it to 0 and answers "Publishing"; the
    // second sees 0 and finishes. A stuck import stays at -1 and never gets to the decrement.
    if (import.state == "Publishing" && import.polls_until_done >= 0 &&
        import.polls_until_done-- == 0) {
      // Finishing before the answer is built lets this same poll report the outcome.
      finish_import(call.tenant(), store, import);
    }
    call.reply_json(200, import_json(import));
  });
}

}  // namespace halvora::fake
