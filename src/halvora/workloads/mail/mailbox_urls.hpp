#pragma once

#include <string>
#include <string_view>

#include "halvora/base/settings.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::mail {

// The Graph URL of one side's mailbox: "{graph}/v1.0/me" for a personal account, else
// "{graph}/v1.0/users/{user_id}" with the id as one encoded path segment.
std::string mailbox_base_url(const base::Settings& settings, engine::AccountKind kind,
                             std::string_view user_id);

// "{mailbox}/mailFolders/{folder_id}": an id or a well-known name ("inbox").
std::string mail_folder_url(std::string_view mailbox_base, std::string_view folder_id);

// "{mailbox}/mailFolders/{folder_id}/messages/{message_id}".
std::string message_url(std::string_view mailbox_base, std::string_view folder_id,
                        std::string_view message_id);

// An OData string literal for a $filter: the text in single quotes, each quote doubled, then
// encoded as a query value ("displayName eq " + odata_string("O'Brien")).
std::string odata_string(std::string_view text);

}  // namespace halvora::workloads::mail
