#pragma once

#include <string>
#include <string_view>

#include "halvora/base/result.hpp"

namespace halvora::exports {

// The administrator's PowerShell scripts for what the online interfaces cannot reach. Each text
// starts with an empty line, ends its lines with a line feed alone and has no byte-order mark.
extern const std::string_view k_signature_script;
extern const std::string_view k_public_folder_script;
extern const std::string_view k_distribution_lists_script;
extern const std::string_view k_security_compliance_script;
extern const std::string_view k_sharepoint_advanced_script;

// Whether a text can be a mail domain in a script: empty, or ASCII letters, digits, hyphens and
// dots only, so a domain can never end the script's string or be evaluated by PowerShell.
bool is_dns_name(std::string_view text);

// The coexistence script with the two domains in its $SourceDomain and $DestDomain variables;
// the caller has checked both with is_dns_name.
std::string coexistence_script(std::string_view source_domain, std::string_view dest_domain);

}  // namespace halvora::exports
