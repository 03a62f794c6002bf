/*
 * Holds the one list of workload keys and derives the other lookups from it. workload_table()
 * reduces the rows to the handlers a run can call, while preview_branch() searches the rows for
 * the function that answers a preview. fetch_preview_data() passes that search to the preview
 * code, which therefore needs no knowledge of the rows. Rows and dispatch table are built on first
 * use and stay unchanged afterwards, so references to them remain valid.
 */
#include "halvora/registry/workload_table.hpp"

#include <vector>

#include "halvora/preview/key_previews.hpp"
#include "halvora/workloads/directory/coexistence.hpp"
#include "halvora/workloads/directory/users_groups.hpp"
#include "halvora/workloads/drive/onedrive.hpp"
#include "halvora/workloads/group_mail/group_mailbox.hpp"
#include "halvora/workloads/intune/intune.hpp"
#include "halvora/workloads/mail/migrate_mailboxes.hpp"
#include "halvora/workloads/planner/planner.hpp"
#include "halvora/workloads/power_platform/power_apps.hpp"
#include "halvora/workloads/powerbi/powerbi.hpp"
#include "halvora/workloads/public_folders/public_folders.hpp"
#include "halvora/workloads/security/security.hpp"
#include "halvora/workloads/sharepoint/sharepoint.hpp"
#include "halvora/workloads/teams/teams.hpp"

namespace halvora::registry {

std::span<const WorkloadRow> workload_rows() {
  using enum SourceSignIn;
  using enum Offer;
  // Rows that stop after the preview take the defaults not_needed and migration. The offer and the
  // handler are independent: powerbi and power_apps are preview_only for the page yet have a
  // handler.
  static const std::vector<WorkloadRow> k_rows{
      {"mailboxes", workloads::mail::migrate_mailboxes,
       preview::mailboxes_preview()},
      {"group_mailboxes", workloads::group_mail::migrate_group_mailboxes,
       preview::group_mailboxes_preview()},
      {"sharepoint", workloads::sharepoint::migrate_sharepoint,
       preview::sharepoint_preview()},
      {"onedrive", workloads::drive::migrate_onedrive,
       preview::onedrive_preview()},
      {"teams", workloads::teams::migrate_teams, preview::teams_preview()},
      {"users_groups", workloads::directory::migrate_users_groups,
       preview::users_groups_preview()},
      {"planner", workloads::planner::migrate_planner,
       preview::planner_preview()},
      {"intune", workloads::intune::migrate_intune,
       preview::intune_preview()},
      {"public_folders", workloads::public_folders::migrate_public_folders,
       preview::public_folders_preview()},
      {"security", workloads::security::migrate_security,
       preview::security_preview()},
      {"coexistence", workloads::directory::migrate_coexistence,
       preview::coexistence_preview()},
      {"powerbi", workloads::powerbi::migrate_powerbi,
       preview::powerbi_preview(), needed, preview_only},
      {"power_automate", nullptr, preview::power_automate_preview(), needed, preview_only},
      {"power_apps", workloads::power_platform::migrate_power_apps,
       preview::power_apps_preview(), needed, preview_only},
  };
  return k_rows;
}

const engine::DispatchTable& workload_table() {
  static const engine::DispatchTable k_table = [] {
    engine::DispatchTable table;
    for (const auto& row : workload_rows()) {
      // A row with a null handler, such as power_automate, gets no entry, so a run finds nothing
      // to call for it.
      if (row.handler) table.emplace(row.key, row.handler);
    }
    return table;
  }();
  return k_table;
}

preview::Branch preview_branch(std::string_view key) {
  for (const auto& row : workload_rows()) {
    if (key == row.key) return row.preview.branch;
    // The rest after the row's key must begin with an underscore: "teams_x" goes on to the views
    // of teams, while "teamsx" does not.
    if (!key.starts_with(row.key) || !key.substr(row.key.size()).starts_with('_')) continue;
    for (const auto& view : row.preview.views) {
      // The + 1 skips the underscore, so "teams_x" compares "x". When no view matches, the search
      // goes on with the later rows.
      if (key.substr(row.key.size() + 1) == view.view) return view.branch;
    }
  }
  return nullptr;
}

Result<nlohmann::ordered_json> fetch_preview_data(const base::CommandArgs& args,
                                                  const preview::Services& services) {
  // The qualified name picks the function of the preview namespace; without it this function would
  // call itself or fail to compile.
  return preview::fetch_preview_data(args, services, preview_branch);
}

}  // namespace halvora::registry
