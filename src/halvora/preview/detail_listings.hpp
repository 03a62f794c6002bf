#pragma once

// The small lists that the preview panels show beside their rows: the signed-in mailbox's
// top-level folders with their counts, and one team's channel and member names. Both follow next
// links to the end and reject the call with the service's refusal.

#include <nlohmann/json.hpp>

#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/preview/preview_request.hpp"

namespace halvora::preview {

// `token`: MailFolderInfo records {id, display_name, unread_item_count, total_item_count}. An
// application token, which "/me" refuses, rejects with k_delegated_sign_in_needed.
Result<nlohmann::ordered_json> fetch_mail_folders(const base::CommandArgs& args,
                                                  const Services& services);

// `token`, `teamId`: TeamDetails {channels, members}, the display names in service order.
Result<nlohmann::ordered_json> fetch_team_details(const base::CommandArgs& args,
                                                  const Services& services);

}  // namespace halvora::preview
