#pragma once

#include <string>

#include "quorvel/ews/connection.hpp"
#include "quorvel/ews/retry.hpp"

namespace quorvel::copy {

// What a tree copy says, which differs between public folders and mailboxes.
struct CopyTexts {
  const char* item_failed;  // "Failed to migrate PF item in "
  const char* processing;   // "Processing PF: "
  const char* created;      // "Created PF folder "
  bool reports_items;       // progress 20 "Migrated item {n}" after each saved item
};

extern const CopyTexts k_public_folder_texts;
extern const CopyTexts k_mailbox_texts;

// Copies the items of `source` into `dest`, then each child folder (found in `dest` by display
// name, else created with the source's class) with its whole subtree: depth first, pre-order.
// Items that an earlier run copied into `dest` are not copied again. A failed item is one ERROR
// record and the copy goes on; any other failure, and a refused token, leave the copy. Gives the
// running count of items saved.
ews::EwsResult<int> copy_folder_tree(ews::Connection& source, ews::Connection& dest,
                                     const ews::Folder& source_folder,
                                     const ews::Folder& dest_folder, const std::string& path,
                                     int count, const CopyTexts& texts,
                                     const ews::RetryPolicy& policy);

}  // namespace quorvel::copy
