#pragma once

#include "halvora/workloads/sharepoint/site_run.hpp"

namespace halvora::workloads::sharepoint {

// Reports the source site's permissions without copying any: a site's Graph permissions are
// grants to applications of the source tenant, which must not reach the destination site. Each
// is logged "Manual Action Required" under its applications' names with its roles (one permit
// each, from its progress event to its entry), then one entry says that user, group and item
// permissions are not copied either.
void migrate_sharepoint_permissions(const SiteRun& site);

}  // namespace halvora::workloads::sharepoint
