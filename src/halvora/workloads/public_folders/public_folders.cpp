#include "halvora/workloads/public_folders/public_folders.hpp"

#include "halvora/engine/item_status.hpp"
#include "halvora/sidecar_bridge/public_folders.hpp"
#include "halvora/workloads/kit/once_per_run.hpp"

namespace halvora::workloads::public_folders {

namespace {

constexpr std::string_view k_item_type = "Public Folders";
constexpr std::string_view k_once_key = "public_folders";

}  // namespace

Status migrate_public_folders(kit::Scope& scope) {
  const engine::WorkloadCall& call = scope.call();
  const std::string& mailbox = scope.mapping().source_email;
  const auto log = [&](engine::ItemStatus status,
                       std::optional<std::string_view> message = std::nullopt) {
    scope.log(k_item_type, mailbox, status, message);
  };
  if (!call.source_outlook_token || !call.dest_outlook_token) {
    log(engine::ItemStatus::failed, "Missing Outlook tokens");
    return {};
  }
  return kit::once_per_run(scope, {k_once_key, k_item_type, mailbox, "copied"}, [&]() -> Status {
    if (call.sidecar_launcher == nullptr) {
      return fail("The public-folder sidecar is not available");
    }
    const sidecar_bridge::PfCopySink sink{
        .progress =
            [&](double progress, const std::string& status) {
              scope.progress_of(std::string(k_item_type), progress, status, "Exchange PF");
            },
        .failed = [&](const std::string& message) { log(engine::ItemStatus::failed, message); },
        .created_folder =
            [&](const std::string& message) { log(engine::ItemStatus::created_folder, message); },
        .completed = [&] { log(engine::ItemStatus::completed); },
    };
    return sidecar_bridge::migrate_public_folders(
        *call.sidecar_launcher, scope.settings(),
        {*call.source_outlook_token, *call.dest_outlook_token, mailbox, scope.mapping().dest_email},
        sink);
  });
}

}  // namespace halvora::workloads::public_folders
