#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "halvora/auth/auth_credential.hpp"
#include "halvora/base/clock.hpp"
#include "halvora/base/event_sink.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/base/process_launcher.hpp"
#include "halvora/base/secret.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::engine {

// Workload key -> migrator. The application builds it from the workloads; a key without a row
// is logged as one "Skipped" item per mapping.
using DispatchTable = std::map<std::string, WorkloadHandler, std::less<>>;

// What the application lends every run.
struct RunServices {
  base::EventSink& events;
  ReportStore& reports;
  const base::Settings& settings;
  std::optional<std::filesystem::path> data_dir;  // where delta_tokens.json lives
  const base::Clock& clock;
  base::Sleeper& sleeper;
  const DispatchTable& handlers;
  // Told, after a run, of each side whose refresh token the service rotated during it ("source"
  // or "dest", the token the run started with, the one it ended with), so the stored one can be
  // replaced. May be empty.
  std::function<void(std::string_view side, const base::Secret& started,
                     const base::Secret& rotated)>
      refresh_token_rotated = nullptr;
  // Starts Quorvel for the public-folder workload; may be null.
  base::ProcessLauncher* sidecar_launcher = nullptr;
};

// The arguments of start_migration, read in the order the command lists them.
struct RunRequest {
  std::string workload;
  std::vector<MappedUser> mappings;
  MigrationConfig config;
  auth::AuthCredential source_auth;
  auth::AuthCredential dest_auth;
  std::optional<base::Secret> source_outlook_token;
  std::optional<base::Secret> dest_outlook_token;
  AccountKind source_kind = AccountKind::business;
  AccountKind dest_kind = AccountKind::business;
};

// The first argument that cannot be read gives the whole rejection text of the call.
Result<RunRequest> read_run_request(const base::CommandArgs& args);

// The run going on, as `get_running_migration` answers it: the run's id is its first report's
// id, and its reports so far in order.
struct RunningMigration {
  std::string run_id;
  std::vector<std::string> report_ids;
};

// What the runner knows of the run going on. The run tells it of each report it adds and clears
// it before "migration-complete", so a page that asks on that event finds no run.
class RunningState {
 public:
  void report_added(const std::string& report_id);
  void clear();
  std::optional<RunningMigration> current() const;

 private:
  mutable std::mutex m_mutex;
  std::optional<RunningMigration> m_run;
};

// One run: one HTTP client, one credential per side, the permits of `concurrentThreads` and the
// delta store for the whole run; then, strictly one mapping after the other, a report "In
// Progress", the workload's handler with the mapping's Scope, and the report "Completed" with its
// duration. A handler's
// error text is logged as one "Failed" item before the report is completed. When `stop` is
// requested, no further mapping starts, and the report of the mapping in hand gets a "Failed"
// entry "The application was closed before this migration ended" and the status "Interrupted".
// Ends by emitting
// "migration-complete". Each "migration-progress" event of a handler carries the run's id and the
// mapping's report id after its own members.
void run_migration(const RunServices& services, RunRequest request, RunningState& running,
                   std::stop_token stop = {});

// Runs migrations one at a time: two runs over the same mappings would duplicate items and
// overwrite each other's delta links.
class MigrationRunner {
 public:
  explicit MigrationRunner(RunServices services) : m_services(std::move(services)) {}

  // The body of `start_migration`: reads the arguments (no report, event or request when one is
  // wrong), refuses a second run with "A migration is already running.", runs, answers null.
  Result<nlohmann::ordered_json> start_migration(const base::CommandArgs& args);

  // The body of `get_running_migration`: null, or {run_id, report_ids} of the run going on.
  nlohmann::ordered_json get_running_migration() const;

  // Asks the run going on to stop at its next item and waits until it has ended or `patience`
  // has passed; true when no run is going on any more. The exit path calls it before the report
  // list's last write.
  bool stop_and_wait(std::chrono::milliseconds patience);

 private:
  RunServices m_services;
  RunningState m_state;
  std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_running = false;
  std::stop_source m_stop;  // the run going on's
};

}  // namespace halvora::engine
