#pragma once

#include "halvora/workloads/sharepoint/site_run.hpp"

namespace halvora::workloads::sharepoint {

// Copies the source site's pages: each is read with its canvasLayout (sections, columns and web
// parts), created at the destination from the members a new page takes, and published only when
// the source page is published (a draft stays a draft). A page whose name the destination
// already has is "Skipped". Each page holds one permit from its progress event to its entry.
void migrate_sharepoint_pages(const SiteRun& site);

}  // namespace halvora::workloads::sharepoint
