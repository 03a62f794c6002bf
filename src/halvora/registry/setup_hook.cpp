#include "halvora/registry/setup_hook.hpp"

#include <chrono>
#include <memory>

#include "halvora/base/atomic_file.hpp"
#include "halvora/base/clock.hpp"
#include "halvora/base/data_dir.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/run.hpp"
#include "halvora/export/bulk_tasks.hpp"
#include "halvora/keyring/credential_store.hpp"
#include "halvora/keyring/secret_service.hpp"
#include "halvora/preview/discovery_commands.hpp"
#include "halvora/registry/workload_table.hpp"

namespace halvora::registry {

namespace {

// How long the exit waits for a run to reach its next item; a request in flight ends by then.
constexpr std::chrono::seconds k_run_stop_patience{30};

}  // namespace

std::filesystem::path application_data_dir() {
  return base::resolve_data_dir().value_or(std::filesystem::path("."));
}

void run_setup_hook(AppHandle& app, const std::filesystem::path& data_dir) {
  app.set_data_dir(data_dir);
  // Writes that a killed process left unfinished; this process holds the directory now, so no
  // write of another is under way.
  (void)base::remove_stale_temporaries(data_dir);
  // The report list lives as long as the application; loading it creates the data directory.
  std::shared_ptr<engine::ReportStore> reports =
      engine::load_reports_on_setup(data_dir, base::system_clock(), base::real_sleeper());
  app.state().manage(reports);
  auto credentials = std::make_shared<keyring::CredentialStore>(
      keyring::make_secret_service(base::k_app_identifier, data_dir));
  app.state().manage(credentials);
  // A refresh token the service rotated during a run replaces the stored one only while that is
  // still the token the run started with: a newer sign-in or a Sign Out stays as it is.
  auto write_back = [credentials](std::string_view side, const base::Secret& started,
                                  const base::Secret& rotated) {
    (void)credentials->replace_if_equal(std::string(side) + "RefreshToken", started, rotated);
  };
  app.state().manage(std::make_shared<engine::MigrationRunner>(engine::RunServices{
      app.events(), *reports, app.settings(), data_dir, base::system_clock(), base::real_sleeper(),
      workload_table(), write_back, &app.sidecar_launcher()}));
  app.state().manage(std::make_shared<exports::PowerBiBulkTasks>(exports::BulkServices{
      app.events(), reports, app.settings(), base::system_clock(), base::real_sleeper()}));
  app.state().manage(std::make_shared<preview::DiscoveryClient>(
      app.settings(), base::real_sleeper(), base::system_clock(), &app.sidecar_launcher()));
}

void run_exit_hook(AppHandle& app) {
  // A run ends at its next item and marks its report "Interrupted" before the list is written.
  if (auto* runner = app.state().find<engine::MigrationRunner>()) {
    (void)runner->stop_and_wait(k_run_stop_patience);
  }
  // The bulk tasks end at their next item and complete their reports before the list is written.
  if (auto* bulk = app.state().find<exports::PowerBiBulkTasks>()) bulk->stop();
  if (auto* reports = app.state().find<engine::ReportStore>()) reports->stop();
}

}  // namespace halvora::registry
