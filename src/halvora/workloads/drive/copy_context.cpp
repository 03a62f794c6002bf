#include "halvora/workloads/drive/copy_context.hpp"

#include <algorithm>

#include "halvora/base/redaction.hpp"

namespace halvora::workloads::drive {

namespace {

bool selects(const std::vector<std::string>& content, std::initializer_list<std::string_view> any) {
  if (content.empty()) return true;
  return std::ranges::any_of(content, [&](const std::string& chosen) {
    return std::ranges::find(any, chosen) != any.end();
  });
}

}  // namespace

CopyContext::CopyContext(engine::WorkloadCall& call_, const DriveCopyRequest& request_)
    : call(call_),
      connection{call_.client, call_.sleeper},
      request(request_),
      extensions(call_.config.extension_filters),
      file_window(drive::file_window(call_.config, call_.clock.system_now())),
      copy_files(selects(call_.config.content_to_migrate, {"Document Libraries & Files"})),
      copy_folders(selects(call_.config.content_to_migrate,
                           {"Document Libraries & Files", "Folder Structure & Hierarchy"})),
      has_error_limit(engine::error_limit(call_.config.error_threshold).has_value()) {}

void CopyContext::log(std::string_view item_type, std::string_view item_name,
                      std::string_view status, std::optional<std::string_view> error) const {
  if (!error) {
    call.reports.add_report_log(call.report_id, item_type, item_name, status);
    return;
  }
  const auto redacted = base::redact_urls_in_text(*error);
  call.reports.add_report_log(call.report_id, item_type, item_name, status, redacted);
}

}  // namespace halvora::workloads::drive
