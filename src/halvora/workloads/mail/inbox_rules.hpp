#pragma once

#include <nlohmann/json.hpp>

#include <expected>

#include "halvora/workloads/kit/collection_copy.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

// A source inbox rule made to work at the destination: the folders its actions move or copy
// messages to ("moveToFolder", "copyToFolder") become their copies made by this run. A rule
// that names a folder without a copy is not sent: "Manual Action Required", naming the action.
std::expected<nlohmann::json, kit::Verdict> rule_for_destination(nlohmann::json rule,
                                                                 const FolderMap& folders);

}  // namespace halvora::workloads::mail
