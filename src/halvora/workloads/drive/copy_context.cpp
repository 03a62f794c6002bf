#include "halvora/workloads/drive/copy_context.hpp"

#include <algorithm>

#include "halvora/engine/error_threshold.hpp"

namespace halvora::workloads::drive {

namespace {

bool selects(const std::vector<std::string>& content, std::initializer_list<std::string_view> any) {
  if (content.empty()) return true;
  return std::ranges::any_of(content, [&](const std::string& chosen) {
    return std::ranges::find(any, chosen) != any.end();
  });
}

}  // namespace

CopyContext::CopyContext(const kit::Scope& scope_, const DriveCopyRequest& request_)
    : scope(scope_),
      request(request_),
      extensions(scope_.config().extension_filters),
      file_window(drive::file_window(scope_.config(), scope_.clock().system_now())),
      copy_files(selects(scope_.config().content_to_migrate, {"Document Libraries & Files"})),
      copy_folders(selects(scope_.config().content_to_migrate,
                           {"Document Libraries & Files", "Folder Structure & Hierarchy"})),
      has_error_limit(engine::error_limit(scope_.config().error_threshold).has_value()) {}

}  // namespace halvora::workloads::drive
