/*
 * Carries a migration from its command arguments to its closing event. read_run_request turns the
 * arguments into a RunRequest, MigrationRunner admits one run at a time, and run_migration walks
 * the mappings in order, giving each a report and, where the workload has a handler, a Scope to
 * call it with. What a handler returns as an error or throws becomes a report entry, so one
 * failing mapping does not end the loop. RunningState has its own mutex and lets other threads
 * read the ids of the run going on, while a stop token carries the wish to end into the loop and
 * the scopes.
 */
#include "halvora/engine/run.hpp"

#include <exception>
#include <iostream>

#include "halvora/auth/shared_credential.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/engine/progress.hpp"
#include "halvora/engine/report.hpp"
#include "halvora/engine/run_resources.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/net/http_client.hpp"

namespace halvora::engine {

namespace {

AccountKind account_kind(bool is_personal) {
  return is_personal ? AccountKind::personal : AccountKind::business;
}

const char* account_type(AccountKind kind) {
  return kind == AccountKind::personal ? "Personal" : "Business";
}

// An absent text stays absent, while a text that is present but empty still gives a Secret;
// SidecarStarter::has_tokens looks only at presence.
std::optional<base::Secret> as_secret(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return base::Secret(std::move(*text));
}

// A handler that throws is a defect; it must not take the run, or the mappings after it, down.
Status call_handler(const WorkloadHandler& handler, Scope& scope) {
  try {
    return handler(scope);
  } catch (const std::exception& error) {
    return fail(std::string("The workload stopped unexpectedly: ") + error.what());
  } catch (...) {
    return fail("The workload stopped unexpectedly.");
  }
}

// The run's events as a handler sends them, each "migration-progress" stamped with the run's id
// and the mapping's report id.
class RunEventSink final : public base::EventSink {
 public:
  RunEventSink(base::EventSink& events, std::string run_id, std::string report_id)
      : m_events(events), m_run_id(std::move(run_id)), m_report_id(std::move(report_id)) {}

  // Other events pass through with their payload untouched. The sink behind is held by reference
  // and must outlive this one, which run_migration makes anew for each mapping.
  Status emit(std::string_view name, std::string json_payload) override {
    if (name == k_migration_progress) {
      json_payload = with_run_ids(std::move(json_payload), m_run_id, m_report_id);
    }
    return m_events.emit(name, std::move(json_payload));
  }

 private:
  base::EventSink& m_events;
  const std::string m_run_id;
  const std::string m_report_id;
};

}  // namespace

void RunningState::report_added(const std::string& report_id) {
  std::lock_guard lock(m_mutex);
  // The first report opens the record and is also pushed into the list: after reports A and B the
  // state is run_id A with report_ids A, B.
  if (!m_run) m_run = RunningMigration{report_id, {}};
  m_run->report_ids.push_back(report_id);
}

void RunningState::clear() {
  std::lock_guard lock(m_mutex);
  m_run.reset();
}

// Gives a copy made under the lock, so the caller can read it while the run adds further reports.
std::optional<RunningMigration> RunningState::current() const {
  std::lock_guard lock(m_mutex);
  return m_run;
}

// The order of the reads decides which error a call with several bad arguments gets: with both
// "workload" and "destAuth" wrong, the text is the one about "workload".
Result<RunRequest> read_run_request(const base::CommandArgs& args) {
  RunRequest request;
  auto workload = args.text("workload");
  if (!workload) return fail(workload.error());
  request.workload = std::move(*workload);
  auto mappings = read_mappings(args);
  if (!mappings) return fail(mappings.error());
  request.mappings = std::move(*mappings);
  auto config = read_migration_config(args);
  if (!config) return fail(config.error());
  request.config = std::move(*config);
  auto source_auth = args.read("sourceAuth", auth::read_auth_credential);
  if (!source_auth) return fail(source_auth.error());
  request.source_auth = std::move(*source_auth);
  auto dest_auth = args.read("destAuth", auth::read_auth_credential);
  if (!dest_auth) return fail(dest_auth.error());
  request.dest_auth = std::move(*dest_auth);
  auto source_outlook = args.optional_text("sourceOutlookToken");
  // Two layers: a failed result rejects the call, while an empty optional inside a good result
  // just leaves the token unset.
  if (!source_outlook) return fail(source_outlook.error());
  request.source_outlook_token = as_secret(std::move(*source_outlook));
  auto dest_outlook = args.optional_text("destOutlookToken");
  if (!dest_outlook) return fail(dest_outlook.error());
  request.dest_outlook_token = as_secret(std::move(*dest_outlook));
  auto source_personal = args.boolean("sourceIsPersonal");
  if (!source_personal) return fail(source_personal.error());
  request.source_kind = account_kind(*source_personal);
  auto dest_personal = args.boolean("destIsPersonal");
  if (!dest_personal) return fail(dest_personal.error());
  request.dest_kind = account_kind(*dest_personal);
  return request;
}

void run_migration(const RunServices& services, RunRequest request, RunningState& running,
                   std::stop_token stop) {
  net::HttpClient client;
  // The refresh tokens and tenant ids are copied before the credentials are moved from below. The
  // end of the run compares these copies with the tokens it finished with.
  const base::Secret source_refresh = request.source_auth.refresh_token;
  const base::Secret dest_refresh = request.dest_auth.refresh_token;
  const TenantPair tenants{request.source_auth.tenant_id, request.dest_auth.tenant_id};
  auth::SharedCredential source(std::move(request.source_auth), services.settings, services.clock);
  auth::SharedCredential dest(std::move(request.dest_auth), services.settings, services.clock);
  const auto permit_total = permit_count(request.config.concurrent_threads);
  base::PermitPool permits(permit_total);
  const auto delta_store = load_delta_tokens(services.data_dir, services.clock);
  const auto id_maps = load_id_maps(services.data_dir);
  RunState run_state;
  const SidecarStarter sidecar(services.sidecar_launcher, std::move(request.source_outlook_token),
                               std::move(request.dest_outlook_token));
  const graph::Connection connection{client, services.sleeper};
  // The resources refer to request.config, request.mappings and the locals above instead of owning
  // them, so the request is moved from member by member and these must stay in place until the
  // loop is done. The initializers follow the member order of RunResources.
  RunResources resources{graph::Service(connection, source, request.source_kind),
                         graph::Service(connection, dest, request.dest_kind),
                         source.kind(),
                         dest.kind(),
                         services.settings,
                         services.clock,
                         request.config,
                         request.mappings,
                         tenants,
                         permits,
                         services.reports,
                         *delta_store,
                         run_state,
                         *id_maps,
                         sidecar,
                         stop};
  std::cout << "Starting V az A Vivoveraz with threads: " << permit_total << std::endl;

  // One lookup serves all mappings, as the workload is the same for each. A missing handler does
  // not end the run early: every mapping reached still gets a report with its skipped entry.
  const auto handler = services.handlers.find(request.workload);
  std::string run_id;  // the first report's id
  for (const auto& mapping : request.mappings) {
    // Tested before the report is added, so a mapping that never started leaves no report behind.
    if (stop.stop_requested()) break;
    const std::string report_id = services.reports.add_report(
        {request.workload, mapping_label(mapping), account_type(request.source_kind),
         account_type(request.dest_kind), request.config, "Calculating..."});
    if (run_id.empty()) run_id = report_id;
    running.report_added(report_id);
    if (handler == services.handlers.end()) {
      services.reports.add_report_log(report_id, request.workload, "Workload", ItemStatus::skipped,
                                      "No migration handler for this workload");
    } else {
      // Scope keeps references to this sink and to the mapping, so the sink is declared first and
      // is destroyed last.
      RunEventSink events(services.events, run_id, report_id);
      Scope scope(resources, mapping, report_id, events);
      if (auto ended = call_handler(handler->second, scope); !ended) {
        services.reports.add_report_log(report_id, request.workload, "Workload", ItemStatus::failed,
                                        ended.error().text);
      }
    }
    // Asked again because the stop may have come while the handler ran. The token alone decides: a
    // handler that had returned success by then is marked interrupted too.
    if (stop.stop_requested()) {
      services.reports.add_report_log(report_id, request.workload, "Workload", ItemStatus::failed,
                                      "The application was closed before this migration ended");
      services.reports.complete_report(report_id, k_status_interrupted);
      break;
    }
    services.reports.complete_report(report_id, k_status_completed);
  }
  if (services.refresh_token_rotated) {
    for (auto& [side, started, credential] :
         {std::tuple<std::string_view, const base::Secret&, auth::SharedCredential&>{
              "source", source_refresh, source},
          std::tuple<std::string_view, const base::Secret&, auth::SharedCredential&>{
              "dest", dest_refresh, dest}}) {
      const auto now = credential.refresh_token();
      // An empty token on either side means there is nothing to replace or nothing to replace it
      // with. Started A and now B is told; A and A, or empty and B, is not.
      if (!started.empty() && !now.empty() && !(now == started)) {
        services.refresh_token_rotated(side, started, now);
      }
    }
  }
  running.clear();
  (void)emit_migration_complete(services.events);
}

// Runs on the calling thread and returns only when the run has ended. The arguments are read
// before the lock is taken, so a bad call gets its argument error even while another run is going
// on.
Result<nlohmann::ordered_json> MigrationRunner::start_migration(const base::CommandArgs& args) {
  auto request = read_run_request(args);
  if (!request) return fail(request.error());
  std::stop_token stop;
  {
    std::lock_guard lock(m_mutex);
    // The test and the set share one lock, so of two calls arriving together only one gets
    // through.
    if (m_running) return fail("A migration is already running.");
    m_running = true;
    // A stop source cannot be reset once asked, so each run takes a new one; otherwise a stop
    // meant for the last run would end this one before its first mapping.
    m_stop = std::stop_source();
    stop = m_stop.get_token();
  }
  // Clears the flag on every way out, exceptions included; a flag left set would refuse all later
  // runs. The lock is released before the notify, so a woken waiter need not wait for it.
  struct RunningFlag {
    MigrationRunner& runner;
    ~RunningFlag() {
      {
        std::lock_guard lock(runner.m_mutex);
        runner.m_running = false;
      }
      runner.m_ended.notify_all();
    }
  } running_flag{*this};
  run_migration(m_services, std::move(*request), m_state, std::move(stop));
  return nlohmann::ordered_json(nullptr);
}

// The wait releases m_mutex, which RunningFlag needs to clear m_running. With no run going on it
// returns true at once; false means that patience ran out with the run still active.
bool MigrationRunner::stop_and_wait(std::chrono::milliseconds patience) {
  std::unique_lock lock(m_mutex);
  if (m_running) m_stop.request_stop();
  return m_ended.wait_for(lock, patience, [this] { return !m_running; });
}

nlohmann::ordered_json MigrationRunner::get_running_migration() const {
  const auto run = m_state.current();
  if (!run) return nullptr;
  return {{"run_id", run->run_id}, {"report_ids", run->report_ids}};
}

}  // namespace halvora::engine
