#pragma once

#include <nlohmann/json.hpp>

#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/engine/report_store.hpp"

namespace halvora::engine {

// The page's report commands. Those that change a report (create, log, complete) answer once the
// store's writer has saved the change (or its save has failed, which get_report_save_status then
// tells), so an answered change survives the process; the others answer at once. An argument
// that cannot be read rejects the call with the command layer's text.

// No arguments; the whole list, oldest first, with live durations.
Result<nlohmann::ordered_json> get_migration_reports(const base::CommandArgs& args,
                                                     ReportStore& reports);
// `workload`, `mapping`; the new report's id.
Result<nlohmann::ordered_json> create_custom_migration_report(const base::CommandArgs& args,
                                                              ReportStore& reports);
// `reportId`, `itemType`, `itemName`, `status`, optional `error`; null.
Result<nlohmann::ordered_json> log_custom_migration_item(const base::CommandArgs& args,
                                                         ReportStore& reports);
// No arguments; {"saving": true|false, "problem": text or null}: whether the list's changes
// reach its file, and why not (the reports screen shows that reports are not being saved).
Result<nlohmann::ordered_json> get_report_save_status(const base::CommandArgs& args,
                                                      ReportStore& reports);
// `reportId`, `status`; null.
Result<nlohmann::ordered_json> complete_custom_migration_report(const base::CommandArgs& args,
                                                                ReportStore& reports);

}  // namespace halvora::engine
