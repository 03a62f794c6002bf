/*
 * Starts the two Power BI bulk commands and gives their background work its reporting. A command
 * checks its arguments on the caller's side, adds a report and spawns a task, then returns the
 * report's id without waiting. Inside the task a BulkTask ties that id to the log entries, the
 * progress events and the final status. The tasks share the stopping flag and the services of the
 * PowerBiBulkTasks that started them, so that object waits for them before it goes.
 */
#include "halvora/export/bulk_tasks.hpp"

#include "halvora/auth/auth_credential.hpp"
#include "halvora/engine/progress.hpp"
#include "halvora/engine/report.hpp"
#include "halvora/export/bulk_task.hpp"
#include "halvora/export/file_names.hpp"

namespace halvora::exports {

void BulkTask::progress(double percent, std::string_view status, std::string_view item) {
  // Item names can come from file paths, which need not be valid UTF-8. By default dump() throws
  // on such bytes; the replace handler puts a replacement character in their place, so a strange
  // name cannot end the task.
  const nlohmann::ordered_json payload = {{"user", m_user},
                                          {"progress", percent},
                                          {"status", status},
                                          {"item_migrated", item},
                                          {"report_id", m_report_id}};
  (void)m_services.events.emit(
      engine::k_migration_progress,
      payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void BulkTask::log(std::string_view item_type, std::string_view item_name,
                   engine::ItemStatus status, std::optional<std::string_view> error) {
  m_services.reports->add_report_log(m_report_id, item_type, item_name, status, error);
}

void BulkTask::log_not_reached(std::string_view item_type, std::string_view item_name) {
  log(item_type, item_name, engine::ItemStatus::skipped,
      "The application was closed before this item was reached");
}

// The report gets its final status before the event goes out, so a listener that reads it on
// "migration-complete" finds it finished.
void BulkTask::complete(TaskEnd end) {
  m_services.reports->complete_report(m_report_id, end == TaskEnd::every_item
                                                       ? engine::k_status_completed
                                                       : engine::k_status_interrupted);
  (void)engine::emit_migration_complete(m_services.events);
}

PowerBiBulkTasks::~PowerBiBulkTasks() { stop(); }

// The flag is set first, or the wait would last until the tasks had gone through their whole
// lists. It is not cleared again: a task that starts later sees stopping() true at its first
// check.
void PowerBiBulkTasks::stop() {
  request_stop();
  m_tasks.wait_idle();
}

Result<nlohmann::ordered_json> PowerBiBulkTasks::export_powerbi_reports(
    const base::CommandArgs& args) {
  // Everything is checked before add_report, so a refused command leaves no report behind.
  auto credential = args.read("sourceAuth", auth::read_auth_credential);
  if (!credential) return fail(credential.error());
  auto save_dir = args.text("saveDir");
  if (!save_dir) return fail(save_dir.error());
  if (auto checked = page_path("saveDir", *save_dir); !checked) return fail(checked.error());

  // Copies the folder into the report's text, which has to come before the spawn below moves
  // save_dir away.
  auto report_id = m_services.reports->add_report(
      {"Power BI Export", "Source \xE2\x9E\x94 Local (" + *save_dir + ")", "Business", "Local",
       std::nullopt, "Calculating..."});
  // The closure owns the credential and the folder, since `args` may be gone when it runs; it is
  // mutable so that the credential can be moved on into the BulkTask.
  m_tasks.spawn([this, report_id, credential = std::move(*credential),
                 save_dir = std::move(*save_dir)]() mutable {
    BulkTask task(m_services, m_stopping, report_id, "Power BI Bulk Export", std::move(credential));
    run_bulk_export(task, save_dir);
  });
  return report_id;
}

Result<nlohmann::ordered_json> PowerBiBulkTasks::import_powerbi_reports(
    const base::CommandArgs& args) {
  auto credential = args.read("destAuth", auth::read_auth_credential);
  if (!credential) return fail(credential.error());
  auto file_paths = args.read("filePaths", base::read_string_list);
  if (!file_paths) return fail(file_paths.error());
  // One bad path refuses the whole command before any file is sent.
  for (const auto& path : *file_paths) {
    if (auto checked = page_path("filePaths", path); !checked) return fail(checked.error());
  }

  auto report_id =
      m_services.reports->add_report({"Power BI Import", "Local \xE2\x9E\x94 Destination", "Local",
                                      "Business", std::nullopt, "Calculating..."});
  m_tasks.spawn([this, report_id, credential = std::move(*credential),
                 file_paths = std::move(*file_paths)]() mutable {
    // Built inside the task, so its HTTP client and credential last exactly as long as this one
    // run.
    BulkTask task(m_services, m_stopping, report_id, "Power BI Bulk Import", std::move(credential));
    run_bulk_import(task, file_paths);
  });
  return report_id;
}

}  // namespace halvora::exports
