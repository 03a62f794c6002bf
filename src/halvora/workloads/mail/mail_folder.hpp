#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halvora/base/result.hpp"
#include "halvora/graph/service.hpp"

namespace halvora::workloads::mail {

// Whether a destination folder was made by this call or was there already (an earlier run made
// it): only an existing folder can hold messages copied before.
enum class FolderOrigin { created, existing };

struct MailFolder {
  std::string id;
  FolderOrigin origin = FolderOrigin::created;
};

// Creates the folder `display_name` in the mailbox at `mailbox_base` through the destination
// service `dest`: under `parent_id` ("/childFolders"), or at the top of the mailbox
// ("/mailFolders") when there is none. The service refuses a second folder of one name under one
// parent (409 ErrorFolderExists); that folder is then looked up by name among the parent's
// folders and reused, so a second run fills the folders of the first.
// Errors: the texts of send_with_retry, the decode text of a reply that is not JSON, "Failed to
// get new folder ID", and those of the lookup of an existing folder.
Result<MailFolder> create_mail_folder(const graph::Service& dest, std::string_view mailbox_base,
                                      std::optional<std::string_view> parent_id,
                                      std::string_view display_name);

}  // namespace halvora::workloads::mail
