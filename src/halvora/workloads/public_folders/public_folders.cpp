/*
 * Starts the sidecar that copies public folders, at most once per run, and turns its callbacks
 * into progress events and report items of the current mapping. Tokens are checked first, then the
 * once-per-run turn is taken, then the launcher is checked and the copy started.
 */
#include "halvora/workloads/public_folders/public_folders.hpp"

#include "halvora/engine/item_status.hpp"
#include "halvora/sidecar_bridge/public_folders.hpp"
#include "halvora/workloads/kit/once_per_run.hpp"

namespace halvora::workloads::public_folders {

namespace {

constexpr std::string_view k_item_type = "Public Folders";
constexpr std::string_view k_once_key = "public_folders";

}  // namespace

Status migrate_public_folders(engine::Scope& scope) {
  const std::string& mailbox = scope.mapping().source_email;
  const engine::SidecarStarter& sidecar = scope.sidecar();
  // Checked outside once_per_run, so a mapping without tokens does not use up the run's single
  // turn and a later one can still do the copy.
  if (!sidecar.has_tokens()) {
    scope.log(k_item_type, mailbox, engine::ItemStatus::failed, "Missing Outlook tokens");
    return {};
  }
  return kit::once_per_run(scope, {k_once_key, k_item_type, mailbox, "copied"}, [&]() -> Status {
    if (!sidecar.has_launcher()) return fail("The public-folder sidecar is not available");
    // The callbacks hold the scope and the mailbox by reference and the sink is local to this
    // block, so they may be called only until start returns.
    const sidecar_bridge::PfCopySink sink{
        .progress =
            [&](double progress, const std::string& status) {
              scope.progress_of(std::string(k_item_type), progress, status, "Exchange PF");
            },
        .failed =
            [&](const std::string& message) {
              scope.log(k_item_type, mailbox, engine::ItemStatus::failed, message);
            },
        .created_folder =
            [&](const std::string& message) {
              scope.log(k_item_type, mailbox, engine::ItemStatus::created_folder, message);
            },
        .completed = [&] { scope.log(k_item_type, mailbox, engine::ItemStatus::completed); },
    };
    return sidecar.start([&](base::ProcessLauncher& launcher, const base::Secret& source_token,
                             const base::Secret& dest_token) {
      return sidecar_bridge::migrate_public_folders(
          launcher, scope.settings(),
          {source_token, dest_token, mailbox, scope.mapping().dest_email}, sink);
    });
  });
}

}  // namespace halvora::workloads::public_folders
