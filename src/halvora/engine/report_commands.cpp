/*
 * Answers the page's report commands by turning arguments into ReportStore calls and the store's
 * results into JSON. A command that changes a report reads all its arguments before it touches the
 * store, so a bad one rejects the call with no report changed. The handlers keep no state of their
 * own; the id returned by the create command is what ties later log and complete calls to their
 * report.
 */
#include "halvora/engine/report_commands.hpp"

#include "halvora/engine/report_file.hpp"

namespace halvora::engine {

Result<nlohmann::ordered_json> get_migration_reports(const base::CommandArgs&,
                                                     ReportStore& reports) {
  auto answer = nlohmann::ordered_json::array();
  for (const auto& report : reports.reports_with_live_durations()) {
    answer.push_back(to_json(report));
  }
  return answer;
}

Result<nlohmann::ordered_json> create_custom_migration_report(const base::CommandArgs& args,
                                                              ReportStore& reports) {
  auto workload = args.text("workload");
  if (!workload) return fail(std::move(workload.error().text));
  auto mapping = args.text("mapping");
  if (!mapping) return fail(std::move(mapping.error().text));
  // Members not named here keep their defaults: `id`, `status` and `duration` go in empty and
  // `items_count` as 0. The id answered is the one the store returns.
  auto id = reports.add_report({
      .workload = std::move(*workload),
      .mapping = std::move(*mapping),
      .source_type = "Local System",
      .dest_type = "Power BI API",
      .config = std::nullopt,
      .data_size = "0 MB",
  });
  reports.flush();
  return id;
}

Result<nlohmann::ordered_json> log_custom_migration_item(const base::CommandArgs& args,
                                                         ReportStore& reports) {
  const auto report_id = args.text("reportId");
  if (!report_id) return fail(report_id.error());
  const auto item_type = args.text("itemType");
  if (!item_type) return fail(item_type.error());
  const auto item_name = args.text("itemName");
  if (!item_name) return fail(item_name.error());
  const auto status = args.text("status");
  if (!status) return fail(status.error());
  const auto error = args.optional_text("error");
  if (!error) return fail(error.error());
  // `error` has two layers: the test above catches an argument that cannot be read, and has_value
  // tells whether one was given. The view points into `error`, which outlives the call.
  reports.add_report_log(
      *report_id, *item_type, *item_name, *status,
      error->has_value() ? std::optional<std::string_view>(**error) : std::nullopt);
  reports.flush();
  return nullptr;
}

Result<nlohmann::ordered_json> complete_custom_migration_report(const base::CommandArgs& args,
                                                                ReportStore& reports) {
  const auto report_id = args.text("reportId");
  if (!report_id) return fail(report_id.error());
  const auto status = args.text("status");
  if (!status) return fail(status.error());
  reports.complete_report(*report_id, *status);
  return nullptr;
}

Result<nlohmann::ordered_json> get_report_save_status(const base::CommandArgs&,
                                                      ReportStore& reports) {
  const auto problem = reports.save_problem();
  // `problem` starts as null so that the member is present even while saving works.
  nlohmann::ordered_json answer = {{"saving", !problem}, {"problem", nullptr}};
  if (problem) answer["problem"] = *problem;
  return answer;
}

}  // namespace halvora::engine
