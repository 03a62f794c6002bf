#pragma once

// The preview of each workload key, which its row of the registry's workload table names.

#include "halvora/preview/preview.hpp"

namespace halvora::preview {

// mailbox_preview.cpp: the inbox's messages; the views "mail", "calendar", "contacts", "tasks",
// "rules", "notes", "journal", "categories", "settings".
KeyPreview mailboxes_preview();
// drive_preview.cpp: the drive's root or a folder; the views "files", "cloud", "recent", "shared".
KeyPreview onedrive_preview();
KeyPreview group_mailboxes_preview();
// directory_preview.cpp
KeyPreview sharepoint_preview();
KeyPreview teams_preview();
KeyPreview users_groups_preview();
KeyPreview coexistence_preview();
// admin_preview.cpp
KeyPreview planner_preview();
KeyPreview intune_preview();
KeyPreview security_preview();
// platform_preview.cpp
KeyPreview powerbi_preview();
KeyPreview power_apps_preview();
KeyPreview power_automate_preview();
KeyPreview public_folders_preview();

}  // namespace halvora::preview
