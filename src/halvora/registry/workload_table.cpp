#include "halvora/registry/workload_table.hpp"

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

const engine::DispatchTable& workload_table() {
  static const engine::DispatchTable k_table{
      {"mailboxes", workloads::mail::migrate_mailboxes},
      {"onedrive", workloads::drive::migrate_onedrive},
      {"powerbi", workloads::powerbi::migrate_powerbi},
      {"power_apps", workloads::power_platform::migrate_power_apps},
      {"security", workloads::security::migrate_security},
      {"sharepoint", workloads::sharepoint::migrate_sharepoint},
      {"group_mailboxes", workloads::group_mail::migrate_group_mailboxes},
      {"intune", workloads::intune::migrate_intune},
      {"coexistence", workloads::directory::migrate_coexistence},
      {"teams", workloads::teams::migrate_teams},
      {"planner", workloads::planner::migrate_planner},
      {"users_groups", workloads::directory::migrate_users_groups},
      {"public_folders", workloads::public_folders::migrate_public_folders},
  };
  return k_table;
}

}  // namespace halvora::registry
