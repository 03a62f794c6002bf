#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::mail {

// The name of the folder under which a copied mailbox is placed at the destination, and of the
// folder that receives the archive mailbox under it.
inline constexpr const char* k_root_folder_name = "Talmaris-Migrate";
inline constexpr const char* k_archive_folder_name = "Archive_Migrated";

// The "mailboxes" workload for one mapping: the root folder "Talmaris-Migrate" at the
// destination (reused when an earlier run made it), every top-level mail folder of the source
// that the exclusions do not name copied under it with its subtree, then the archive mailbox,
// when the source user has one, into "Archive_Migrated", then the item stages that
// `itemsToMigrate` selects (migrate_item_stages). Its only error is
// "Failed to create Talmaris-Migrate folder: {reason}"; everything else is an item of the report.
Status migrate_mailboxes(engine::Scope& scope);

}  // namespace halvora::workloads::mail
