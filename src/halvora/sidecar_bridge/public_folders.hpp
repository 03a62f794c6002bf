#pragma once

#include <functional>
#include <string>
#include <vector>

#include "halvora/base/process_launcher.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/secret.hpp"
#include "halvora/base/settings.hpp"

namespace halvora::sidecar_bridge {

// Where the public-folder copy's records go: progress events and the three kinds of report item
// (item type "Public Folders", name the mailbox).
struct PfCopySink {
  std::function<void(double progress, const std::string& status)> progress;
  std::function<void(const std::string& message)> failed;
  std::function<void(const std::string& message)> created_folder;
  // Quorvel ended well.
  std::function<void()> completed;
};

// The Exchange Online tokens and addresses of one copy.
struct PfCopyRequest {
  const base::Secret& source_token;
  const base::Secret& dest_token;
  std::string mailbox;       // the source side's address
  std::string dest_mailbox;  // the destination side's
};

// Runs Quorvel's "migrate_pf" mode and turns its records into progress and items while it runs:
// progress records into progress, ERROR records into failed items, INFO records that begin
// "Created PF folder" into created_folder items; then completed when Quorvel ended well, or one
// failed item saying how it ended. Fails (no item) when Quorvel cannot be started: "Failed to
// spawn sidecar: {}".
Status migrate_public_folders(base::ProcessLauncher& launcher, const base::Settings& settings,
                              const PfCopyRequest& request, const PfCopySink& sink);

// One public folder as the preview shows it.
struct PfFolderRow {
  std::string path;
  std::string subtitle;      // "{count} items | Class: {class}"
  std::string preview_text;  // "Permissions: {permissions}"
};

// Runs Quorvel's "preview_pf" mode to its end: one row per folder record, in order; or the last
// ERROR message when there is no folder record; or, whatever it wrote, the failure of a Quorvel
// that ended badly ("Quorvel ended with ...") or could not start ("Failed to run Quorvel: {}").
Result<std::vector<PfFolderRow>> preview_public_folders(base::ProcessLauncher& launcher,
                                                        const base::Settings& settings,
                                                        const base::Secret& token,
                                                        const std::string& mailbox);

}  // namespace halvora::sidecar_bridge
