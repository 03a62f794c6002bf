#pragma once

// What the two bulk tasks share, inside the export module: the task's own client and credential,
// its report, its events and its end.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "halvora/auth/shared_credential.hpp"
#include "halvora/engine/item_status.hpp"
#include "halvora/export/bulk_tasks.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/http_client.hpp"

namespace halvora::exports {

// How one report or file ended: its entry's status and error text.
struct ItemOutcome {
  engine::ItemStatus status;
  std::optional<std::string> error;
};

// How a task's walk through its list ended.
enum class TaskEnd { every_item, stopped };

class BulkTask {
 public:
  BulkTask(const BulkServices& services, const std::atomic<bool>& stopping, std::string report_id,
           std::string user, auth::AuthCredential credential)
      : m_services(services),
        m_stopping(stopping),
        m_report_id(std::move(report_id)),
        m_user(std::move(user)),
        m_credential(std::move(credential), services.settings, services.clock) {}

  graph::Connection connection() { return {m_http, m_services.sleeper}; }
  const base::Settings& settings() const { return m_services.settings; }
  base::Sleeper& sleeper() { return m_services.sleeper; }
  bool stopping() const { return m_stopping.load(); }
  // Power BI as the task's credential reaches it: its token (the empty one when none can be had,
  // so the service's refusal is the answer) and throttling waited out.
  graph::Service powerbi() {
    return {connection(), m_credential, auth::AccountKind::business, auth::Resource::powerbi};
  }

  // "migration-progress" with the task's name as `user` and its report's id as `report_id`.
  void progress(double percent, std::string_view status, std::string_view item);
  void log(std::string_view item_type, std::string_view item_name, engine::ItemStatus status,
           std::optional<std::string_view> error = std::nullopt);
  // An item that the task never reached because the application was closing: "Skipped" with
  // the reason, so that every report or file keeps its entry, in order.
  void log_not_reached(std::string_view item_type, std::string_view item_name);
  // The report "Completed" when the task went through its list, "Interrupted" when it stopped
  // before the end, with its duration (saved at once), then "migration-complete".
  void complete(TaskEnd end);

 private:
  const BulkServices& m_services;
  const std::atomic<bool>& m_stopping;
  std::string m_report_id;
  std::string m_user;
  net::HttpClient m_http;
  auth::SharedCredential m_credential;
};

// The background work of each command.
void run_bulk_export(BulkTask& task, const std::string& save_dir);
void run_bulk_import(BulkTask& task, const std::vector<std::string>& file_paths);

}  // namespace halvora::exports
