#pragma once

#include "halvora/workloads/sharepoint/site_run.hpp"

namespace halvora::workloads::sharepoint {

// Copies the source site's lists with their columns and items. Document libraries, hidden and
// system lists and the site's own asset and page lists are left out. Each list goes into the
// destination list of its display name, created as a generic list when missing; its columns
// that are writable and visible, and not yet at the destination by name, are added before the
// items; each item carries only the fields that have a writable column there. Person, group and
// lookup columns (they index the source site's users and lists) and attachments are not copied:
// a list that had them gets one "Warning" naming them. Copied items are remembered in the stored
// map (list_item_copies), so a second run adds none twice. Each list holds one permit from its
// progress event to its last entry.
void migrate_sharepoint_lists(const SiteRun& site);

}  // namespace halvora::workloads::sharepoint
