#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace halvora::workloads::mail {

// The $select value of a message listing: what the copy sends on, and what it decides by.
inline constexpr std::string_view k_message_select =
    "id,subject,body,from,sender,toRecipients,ccRecipients,bccRecipients,replyTo,importance,"
    "isRead,isReadReceiptRequested,isDeliveryReceiptRequested,categories,flag,"
    "inferenceClassification,internetMessageId,receivedDateTime,sentDateTime,hasAttachments,"
    "isDraft";

// The body that creates a copy of a source message. It carries the members the service lets a
// client write (read-only ones such as "id", "isDraft" or the dates are refused) and, as
// extended properties that can only be set at creation, the message flags (read as at the
// source, unsent only for a draft), the delivery time and the submit time, so the copy is not
// a draft dated today; and the source message id (kit::k_source_id_property), so a later
// run knows which messages a destination folder already holds.
nlohmann::json message_create_body(const nlohmann::json& source, std::string_view source_id);

// The members of a message that may still change after it was received (read state, flag,
// categories, importance, focused inbox), to bring an earlier copy up to date.
nlohmann::json message_update_body(const nlohmann::json& source);

// An item attached to a message (a message, event or contact, read with $expand) as the body of
// a new item attachment: its type and the members a client may write.
nlohmann::json embedded_item_body(const nlohmann::json& item);

// Whether the message's body shows inline content ("cid:" references): such a message has
// attachments even when the service says it has none (inline ones do not count there).
bool refers_to_inline_content(const nlohmann::json& message);

}  // namespace halvora::workloads::mail
