#pragma once

#include <nlohmann/json.hpp>

#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"

namespace halvora::exports {

// The six script commands of the page. Each writes its PowerShell script to `savePath` (created
// or replaced; no folder is created) and answers the export result, or rejects the call with the
// operating system's text. `savePath` must be a non-empty path without control characters; a
// relative one is taken inside the user's download folder, and the answer names the full path.

// `savePath`
Result<nlohmann::ordered_json> export_signature_script(const base::CommandArgs& args);
// `sourceDomain`, `destDomain`, `savePath`; each domain empty or a DNS name, else the call is
// rejected with "Invalid domain name in {key}" before anything is written.
Result<nlohmann::ordered_json> export_coexistence_script(const base::CommandArgs& args);
// `token` (read and dropped: the script does not need it), `savePath`
Result<nlohmann::ordered_json> export_public_folder_script(const base::CommandArgs& args);
// `savePath`
Result<nlohmann::ordered_json> export_distribution_lists_script(const base::CommandArgs& args);
// `savePath`
Result<nlohmann::ordered_json> export_security_compliance_script(const base::CommandArgs& args);
// `savePath`
Result<nlohmann::ordered_json> export_sharepoint_advanced_script(const base::CommandArgs& args);

}  // namespace halvora::exports
