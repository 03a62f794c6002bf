// The background work of export_powerbi_reports: the list of the source's reports, then each
// report's .pbix streamed into the chosen folder.
#include <nlohmann/json.hpp>

#include <filesystem>

#include "halvora/base/json_args.hpp"
#include "halvora/export/bulk_task.hpp"
#include "halvora/export/file_names.hpp"
#include "halvora/export/file_output.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/net/url.hpp"

namespace halvora::exports {

namespace {

constexpr std::string_view k_item_type = "Power BI Export";

// The reports of the source's "My workspace" (one answer: the service does not page it), or the
// text of why they could not be listed.
Result<nlohmann::json> list_reports(BulkTask& task) {
  const auto url = task.settings().powerbi_url + "/v1.0/myorg/reports";
  auto response =
      task.powerbi().call([&]() -> Result<net::Request> { return net::Request::get(url); });
  if (!response) return fail(response.error());
  if (!net::is_success(response->status())) return fail(graph::refusal(*response).text);
  auto body = response->json();
  if (!body) return fail(body.error());
  // The order of the tests matters: `[]` on a missing key of a mutable object would add it as
  // null, so `contains` comes first, and a body that is not an object is turned away before
  // either.
  if (!body->is_object() || !body->contains("value") || !(*body)["value"].is_array()) {
    return fail("The report list has no \"value\" array");
  }
  // Moved out of the parsed body, which ends with this function, so a long list is not copied.
  return std::move((*body)["value"]);
}

// One report into its file; the entry's status and error text.
ItemOutcome export_report(BulkTask& task, const std::string& id,
                          const std::filesystem::path& path) {
  const auto url = task.settings().powerbi_url + "/v1.0/myorg/reports/" +
                   net::encode_path_segment(id) + "/Export";
  auto response =
      task.powerbi().call([&]() -> Result<net::Request> { return net::Request::get(url); });
  if (!response) return {engine::ItemStatus::failed, response.error().text};
  if (!net::is_success(response->status())) {
    return {engine::ItemStatus::failed, "HTTP " + net::status_text(response->status())};
  }
  // A failed write gets one fixed text for the report, while every other failure keeps the text
  // that save_body gave it.
  if (auto saved = save_body(*response, path); !saved) {
    const auto& error = saved.error();
    return {engine::ItemStatus::failed,
            error.failure == SaveFailure::write ? std::string("File write error") : error.text};
  }
  return {engine::ItemStatus::migrated, std::nullopt};
}

}  // namespace

// Walks the list one report at a time. A failed report costs its own entry and the walk goes on;
// the end of the walk, not the outcome of its items, chooses the report's final status, so a list
// that could not be fetched also ends as TaskEnd::every_item.
void run_bulk_export(BulkTask& task, const std::string& save_dir) {
  auto reports = list_reports(task);
  if (!reports) {
    task.log(k_item_type, "Report list", engine::ItemStatus::failed, reports.error().text);
    task.complete(TaskEnd::every_item);
    return;
  }
  TaskFileNames names;
  const auto count = reports->size();
  // Declared outside the loop because its final value tells how far the walk came: equal to count,
  // nothing was left out, even if stopping was asked for during the last report.
  std::size_t i = 0;
  const auto name_of = [&](std::size_t at) {
    return base::string_member((*reports)[at], "name").value_or("Unnamed");
  };
  for (; i < count && !task.stopping(); ++i) {
    const auto& report = (*reports)[i];
    const auto name = name_of(i);
    const auto id = base::string_member(report, "id").value_or("");
    // The percentage counts the reports already finished: with four reports it goes 0, 25, 50, 75,
    // and 100 is sent after the loop. An empty list skips the loop, so there is no division by
    // zero.
    task.progress(static_cast<double>(i) / static_cast<double>(count) * 100.0, "Exporting: " + name,
                  name);
    // The filtered stem is for the disk alone; the events and the log keep the report's own name.
    const auto file =
        names.take(safe_file_stem(name, NameFilter::letters_digits_blank_hyphen), ".pbix");
    const auto [status, error] = export_report(task, id, std::filesystem::path(save_dir) / file);
    task.log(k_item_type, name, status, error);
  }
  // Stopped with i at 3 of 5, this logs the reports at 3 and 4.
  for (auto rest = i; rest < count; ++rest) task.log_not_reached(k_item_type, name_of(rest));
  if (i == count) task.progress(100.0, "Completed", "Done");
  task.complete(i == count ? TaskEnd::every_item : TaskEnd::stopped);
}

}  // namespace halvora::exports
