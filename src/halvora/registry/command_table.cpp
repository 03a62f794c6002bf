/*
 * Binds the page's command names to plain functions and to the way each one runs. The dispatcher
 * reads the rows through command_table() and hands the chosen body a CommandCall. Most bodies are
 * instances of the with_... adapter templates: they gather what the target needs from the call,
 * the settings or the managed state, and return the target's result unchanged. The target is a
 * template argument, so every instance has the one CommandBody signature and the table can be a
 * compile-time constant. An adapter that looks in the managed state rejects the call until the
 * setup hook has registered that object.
 */
#include "halvora/registry/command_table.hpp"

#include "halvora/auth/sign_in.hpp"
#include "halvora/engine/report_commands.hpp"
#include "halvora/engine/run.hpp"
#include "halvora/export/bulk_tasks.hpp"
#include "halvora/export/script_commands.hpp"
#include "halvora/export/single_export.hpp"
#include "halvora/keyring/credential_store.hpp"
#include "halvora/preview/assessment.hpp"
#include "halvora/preview/detail_listings.hpp"
#include "halvora/preview/discovery_commands.hpp"
#include "halvora/preview/workload_stats.hpp"
#include "halvora/registry/workload_table.hpp"

#include <array>

namespace halvora::registry {

// The text names the command but not the missing type, so it reads the same whichever managed
// object was asked for.
std::string CommandCall::state_not_managed_error(std::string_view command) {
  // The name is copied into a std::string because a literal and a string_view cannot be joined
  // with +. For fetch_guest_users the text begins "state not managed for field `state` of command
  // `fetch_guest_users`".
  return "state not managed for field `state` of command `" + std::string(command) +
         "`: the application has not registered it yet";
}

namespace {

Result<CommandAnswer> exit_app(CommandCall& call) {
  call.app().exit(0);
  // Becomes a JSON null inside a successful result, the answer for "no value"; it is not a
  // rejection.
  return nullptr;
}

// A body of the report list, which takes the report store from the managed state.
template <Result<CommandAnswer> (*Body)(const base::CommandArgs&, engine::ReportStore&)>
Result<CommandAnswer> with_reports(CommandCall& call) {
  // The lookup goes by the exact type, so the template argument must be the type that the setup
  // hook passed to manage().
  auto reports = call.state<engine::ReportStore>();
  // Must come before the dereference below. A successful result never holds a null pointer,
  // because state() turns a failed lookup into an error, so this one check is enough.
  if (!reports) return fail(std::move(reports.error().text));
  // The first star takes the pointer out of the result, the second gives the object. The managed
  // state keeps the ownership; the body only borrows the store for the call.
  return Body(call.args(), **reports);
}

// A body that needs nothing but its arguments.
template <Result<CommandAnswer> (*Body)(const base::CommandArgs&)>
Result<CommandAnswer> with_args(CommandCall& call) {
  return Body(call.args());
}

// A body that reaches the online services at the addresses of the settings.
template <Result<CommandAnswer> (*Body)(const base::CommandArgs&, const base::Settings&)>
Result<CommandAnswer> with_settings(CommandCall& call) {
  return Body(call.args(), call.app().settings());
}

// A body of discovery, preview or assessment, which reaches the services through the
// application's one discovery client.
template <Result<CommandAnswer> (*Body)(const base::CommandArgs&, const preview::Services&)>
Result<CommandAnswer> with_discovery(CommandCall& call) {
  // Each call looks up the same shared client, and task commands run side by side on the pool, so
  // several bodies may be using it at once.
  auto client = call.state<preview::DiscoveryClient>();
  if (!client) return fail(std::move(client.error()));
  return Body(call.args(), (*client)->services());
}

// A body of the single exports, which reach the services with the application's clock and
// sleeper.
template <Result<CommandAnswer> (*Body)(const base::CommandArgs&, const exports::ExportServices&)>
Result<CommandAnswer> with_export_services(CommandCall& call) {
  // The braces build an ExportServices for this call alone. It is a temporary that lives until the
  // body returns, so a body must not keep a reference to it for later work.
  return Body(call.args(), {call.app().settings(), base::system_clock(), base::real_sleeper()});
}

// A body of the Power BI bulk tasks, which start their work on the application's task runner.
template <Result<CommandAnswer> (exports::PowerBiBulkTasks::*Body)(const base::CommandArgs&)>
Result<CommandAnswer> with_bulk_tasks(CommandCall& call) {
  auto tasks = call.state<exports::PowerBiBulkTasks>();
  if (!tasks) return fail(std::move(tasks.error()));
  // The target is a member function pointer, so it is called on the managed object. The outer
  // parentheses are needed because a call binds tighter than .* does.
  return ((**tasks).*Body)(call.args());
}

// A body of the credential store, which takes the store from the managed state.
template <Result<CommandAnswer> (*Body)(const base::CommandArgs&, keyring::CredentialStore&)>
Result<CommandAnswer> with_credentials(CommandCall& call) {
  // The setup hook's write-back of rotated refresh tokens uses this same store, so a credential
  // command can meet a change made by a run.
  auto store = call.state<keyring::CredentialStore>();
  if (!store) return fail(std::move(store.error()));
  return Body(call.args(), **store);
}

// The built-in public client IDs of the device-code sign-in, which are settings.
Result<CommandAnswer> get_public_client_ids(CommandCall& call) {
  const auto& settings = call.app().settings();
  // Starts as JSON null and turns into an object at the first assignment. The members go out in
  // the order they are assigned, so "personal" comes before "business".
  CommandAnswer answer;
  answer["personal"] = settings.personal_public_client_id;
  answer["business"] = settings.business_public_client_id;
  return answer;
}

// Hands the arguments to the one managed runner, which get_running_migration also asks, so both
// commands speak of the same run. The row is a task, which keeps the work off the strand.
Result<CommandAnswer> start_migration(CommandCall& call) {
  auto runner = call.state<engine::MigrationRunner>();
  if (!runner) return fail(std::move(runner.error().text));
  return (*runner)->start_migration(call.args());
}

// Takes no arguments from the page. It runs inline on the strand, so it must stay short: the other
// inline commands wait while it runs.
Result<CommandAnswer> get_running_migration(CommandCall& call) {
  auto runner = call.state<engine::MigrationRunner>();
  if (!runner) return fail(std::move(runner.error().text));
  return (*runner)->get_running_migration();
}

// The commands that change a report wait for their save, so they run as tasks: a write of a long
// history never holds the strand that the page's other commands need.
constexpr std::array k_commands{
    Command{"exit_app", Runs::inline_on_strand, exit_app},
    Command{"get_migration_reports", Runs::inline_on_strand,
            with_reports<engine::get_migration_reports>},
    Command{"create_custom_migration_report", Runs::task,
            with_reports<engine::create_custom_migration_report>},
    Command{"log_custom_migration_item", Runs::task,
            with_reports<engine::log_custom_migration_item>},
    Command{"complete_custom_migration_report", Runs::task,
            with_reports<engine::complete_custom_migration_report>},
    Command{"get_report_save_status", Runs::inline_on_strand,
            with_reports<engine::get_report_save_status>},
    Command{"authenticate_client_secret", Runs::task,
            with_settings<auth::authenticate_client_secret>},
    Command{"authenticate_outlook", Runs::task, with_settings<auth::authenticate_outlook>},
    Command{"get_device_code", Runs::task, with_settings<auth::get_device_code>},
    Command{"poll_device_code", Runs::task, with_settings<auth::poll_device_code>},
    Command{"start_migration", Runs::task, start_migration},
    Command{"get_running_migration", Runs::inline_on_strand, get_running_migration},
    Command{"fetch_tenant_users", Runs::task, with_discovery<preview::fetch_tenant_users>},
    Command{"fetch_guest_users", Runs::task, with_discovery<preview::fetch_guest_users>},
    Command{"fetch_security_groups", Runs::task, with_discovery<preview::fetch_security_groups>},
    Command{"fetch_m365_groups", Runs::task, with_discovery<preview::fetch_m365_groups>},
    Command{"fetch_tenant_teams", Runs::task, with_discovery<preview::fetch_tenant_teams>},
    Command{"fetch_tenant_sites", Runs::task, with_discovery<preview::fetch_tenant_sites>},
    Command{"fetch_mail_folders", Runs::task, with_discovery<preview::fetch_mail_folders>},
    Command{"fetch_team_details", Runs::task, with_discovery<preview::fetch_team_details>},
    Command{"fetch_workload_stats", Runs::task, with_discovery<preview::fetch_workload_stats>},
    Command{"run_pre_migration_assessment", Runs::task,
            with_discovery<preview::run_pre_migration_assessment>},
    Command{"fetch_preview_data", Runs::task, with_discovery<fetch_preview_data>},
    Command{"export_powerbi_report", Runs::task,
            with_export_services<exports::export_powerbi_report>},
    Command{"export_power_app", Runs::task, with_export_services<exports::export_power_app>},
    Command{"export_power_automate_flow", Runs::task,
            with_export_services<exports::export_power_automate_flow>},
    Command{"export_powerbi_reports", Runs::task,
            with_bulk_tasks<&exports::PowerBiBulkTasks::export_powerbi_reports>},
    Command{"import_powerbi_reports", Runs::task,
            with_bulk_tasks<&exports::PowerBiBulkTasks::import_powerbi_reports>},
    Command{"export_signature_script", Runs::task, with_args<exports::export_signature_script>},
    Command{"export_coexistence_script", Runs::task, with_args<exports::export_coexistence_script>},
    Command{"export_public_folder_script", Runs::task,
            with_args<exports::export_public_folder_script>},
    Command{"export_distribution_lists_script", Runs::task,
            with_args<exports::export_distribution_lists_script>},
    Command{"export_security_compliance_script", Runs::task,
            with_args<exports::export_security_compliance_script>},
    Command{"export_sharepoint_advanced_script", Runs::task,
            with_args<exports::export_sharepoint_advanced_script>},
    Command{"get_public_client_ids", Runs::inline_on_strand, get_public_client_ids},
    Command{"credential_write", Runs::task, with_credentials<keyring::credential_write>},
    Command{"credential_read", Runs::task, with_credentials<keyring::credential_read>},
    Command{"credential_remove", Runs::task, with_credentials<keyring::credential_remove>},
};

}  // namespace

// The span points into an array with static storage, so it stays valid for the whole program and
// callers may keep it.
std::span<const Command> command_table() { return k_commands; }

}  // namespace halvora::registry
