#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

// "migration-progress" for the mapping of this mailbox; a refused event changes nothing.
void report_progress(const MailboxContext& mailbox, double progress, std::string status,
                     std::string item);

// One item of the mapping's report. The error text is stored with every URL in it redacted.
void log_item(const MailboxContext& mailbox, std::string_view item_type, std::string_view item_name,
              engine::ItemStatus status, std::optional<std::string_view> error = std::nullopt);

}  // namespace halvora::workloads::mail
