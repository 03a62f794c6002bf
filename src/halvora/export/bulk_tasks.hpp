#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>

#include "halvora/base/clock.hpp"
#include "halvora/base/event_sink.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/base/task_pool.hpp"
#include "halvora/engine/report_store.hpp"

namespace halvora::exports {

// What the bulk tasks use of the application. The report store is shared so that it outlives
// every task.
struct BulkServices {
  base::EventSink& events;
  std::shared_ptr<engine::ReportStore> reports;
  const base::Settings& settings;
  const base::Clock& clock;
  base::Sleeper& sleeper;
};

// The Power BI bulk export and import: each command reads its arguments, adds its report "In
// Progress" and answers the report's id at once; the work runs in the background, one report or
// file after the other, with "migration-progress" events that carry the report's id as
// `report_id`, one item per report or file, the report "Completed" with its duration
// ("Interrupted" when the application closed before the last item) and then
// "migration-complete". Each task has its own HTTP client and its own copy of the credential,
// whose tokens are those of Power BI's audience.
class PowerBiBulkTasks {
 public:
  explicit PowerBiBulkTasks(BulkServices services) : m_services(std::move(services)) {}
  // stop(): the tasks end at their next item.
  ~PowerBiBulkTasks();
  PowerBiBulkTasks(const PowerBiBulkTasks&) = delete;
  PowerBiBulkTasks& operator=(const PowerBiBulkTasks&) = delete;

  // `sourceAuth` (a credential), `saveDir` (the folder, used as given, never created): every
  // report of the source's "My workspace" as a .pbix file in that folder.
  Result<nlohmann::ordered_json> export_powerbi_reports(const base::CommandArgs& args);
  // `destAuth` (a credential), `filePaths` (files to import, in order): each file imported into
  // the destination's "My workspace" as the dataset named by its stem, replacing one of that name.
  Result<nlohmann::ordered_json> import_powerbi_reports(const base::CommandArgs& args);

  // Asks every task to end after the item in hand: each logs the items it did not reach
  // "Skipped", completes its report "Interrupted" and emits "migration-complete".
  void request_stop() { m_stopping = true; }
  // request_stop(), then waits for the tasks. The application's exit calls it.
  void stop();
  // Waits until no task runs.
  void wait_idle() { m_tasks.wait_idle(); }

 private:
  BulkServices m_services;
  std::atomic<bool> m_stopping = false;
  base::TaskPool m_tasks;  // last: its tasks use everything above
};

}  // namespace halvora::exports
