#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

// An attachment of this size or more goes through an upload session; a smaller one is sent in
// one request with its content.
inline constexpr std::uint64_t k_large_attachment_size = 3'145'728;

// One message in one mailbox.
struct MessagePlace {
  std::string_view folder_id;
  std::string_view message_id;
};

struct ManualAction {
  std::string attachment_name;
  std::string reason;
};

// What became of the attachments of one message.
struct AttachmentResults {
  // One text per attachment that was not copied, naming it and saying why.
  std::vector<std::string> not_copied;
  // Attachments that cannot be copied through Graph, and what the administrator must do.
  std::vector<ManualAction> manual;
};

// Which attachments of the source message go to the copy.
enum class AttachmentSet {
  all,      // a copy just made, which has none yet
  missing,  // a copy made earlier: only those it lacks, the n-th source attachment of a name
            // matched with the n-th of that name at the destination
};

// Copies the attachments of a source message to its copy at the destination. The list is read
// without contents; then each attachment is read once: a small file with its content and sent in
// one request; a large file streamed from the source into an upload session whose total is the
// length actually downloaded (not the listed size, which counts more than the content), keeping
// isInline and contentId; an attached message, event or contact expanded and created again. Links
// to cloud files cannot be copied and are named for manual action.
AttachmentResults copy_attachments(const MailboxContext& mailbox, MessagePlace source,
                                   MessagePlace destination, AttachmentSet which);

}  // namespace halvora::workloads::mail
