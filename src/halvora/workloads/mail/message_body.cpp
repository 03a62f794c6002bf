/*
 * Turns JSON read from a source mailbox into request bodies for the destination. Messages go
 * through fixed lists of member names, a wide one for creation and a narrow one for later updates;
 * embedded items that are not messages are filtered the other way round, by a list of what to
 * drop. What creation cannot carry as plain members (the flags, the two times and the source id)
 * is added as extended properties. The functions keep no state and send nothing themselves.
 */
#include "halvora/workloads/mail/message_body.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "halvora/base/ascii.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/workloads/kit/already_there.hpp"
#include "halvora/workloads/kit/json_members.hpp"

namespace halvora::workloads::mail {

namespace {

// MAPI message flags (PR_MESSAGE_FLAGS).
constexpr int k_flag_read = 0x1;
constexpr int k_flag_unsent = 0x8;

// "isDraft", "receivedDateTime" and "sentDateTime" are selected from the source but absent here
// because the service refuses them; message_create_body carries them as extended properties
// instead.
constexpr std::array<std::string_view, 16> k_writable_on_create = {"subject",
                                                                   "body",
                                                                   "from",
                                                                   "sender",
                                                                   "toRecipients",
                                                                   "ccRecipients",
                                                                   "bccRecipients",
                                                                   "replyTo",
                                                                   "importance",
                                                                   "isRead",
                                                                   "isReadReceiptRequested",
                                                                   "isDeliveryReceiptRequested",
                                                                   "categories",
                                                                   "flag",
                                                                   "inferenceClassification",
                                                                   "internetMessageId"};

// A subset of the creation list: subject, body and recipients stay as they were first copied.
constexpr std::array<std::string_view, 5> k_writable_after_receipt = {
    "isRead", "flag", "categories", "importance", "inferenceClassification"};

// Members of any Outlook item that the service sets itself and refuses in a request body.
constexpr std::array<std::string_view, 21> k_read_only_item_members = {"id",
                                                                       "createdDateTime",
                                                                       "lastModifiedDateTime",
                                                                       "changeKey",
                                                                       "parentFolderId",
                                                                       "conversationId",
                                                                       "conversationIndex",
                                                                       "isDraft",
                                                                       "webLink",
                                                                       "hasAttachments",
                                                                       "bodyPreview",
                                                                       "uniqueBody",
                                                                       "receivedDateTime",
                                                                       "sentDateTime",
                                                                       "iCalUId",
                                                                       "seriesMasterId",
                                                                       "originalStart",
                                                                       "responseStatus",
                                                                       "attachments",
                                                                       "@odata.etag",
                                                                       "@odata.context"};

// Copies the named members that are present and not null, so the result holds no top-level null. A
// source that is not an object gives an empty object rather than an error.
nlohmann::json copy_members(const nlohmann::json& source, const auto& names) {
  auto body = nlohmann::json::object();
  if (!source.is_object()) return body;
  for (const auto name : names) {
    const auto it = source.find(name);
    if (it != source.end() && !it->is_null()) body[std::string(name)] = *it;
  }
  return body;
}

// The value is text even for a numeric property, which is why the flags are converted before they
// get here.
nlohmann::json property(std::string_view id, std::string value) {
  return {{"id", id}, {"value", std::move(value)}};
}

}  // namespace

nlohmann::json message_create_body(const nlohmann::json& source, std::string_view source_id) {
  auto body = copy_members(source, k_writable_on_create);
  // The two bits combine: a read draft gives 0x1 | 0x8 = 9, sent as "9", and a read message that
  // is no draft gives "1". Zero is sent too, since without the property the copy would become a
  // draft.
  const int flags = (kit::flag_member(source, "isRead") ? k_flag_read : 0) |
                    (kit::flag_member(source, "isDraft") ? k_flag_unsent : 0);
  auto properties = nlohmann::json::array({property("Integer 0x0E07", std::to_string(flags))});
  // A missing or non-string time adds no property; otherwise the text is passed on as the source
  // gave it.
  const auto time_property = [&](const char* member, std::string_view id) {
    const auto it = source.find(member);
    if (it != source.end() && it->is_string()) properties.push_back(property(id, *it));
  };
  if (source.is_object()) {
    time_property("receivedDateTime", "SystemTime 0x0E06");
    time_property("sentDateTime", "SystemTime 0x0039");
  }
  body["singleValueExtendedProperties"] = std::move(properties);
  // Comes after the assignment above, which would replace extended properties already in the body.
  kit::mark_with_source_id(body, source_id);
  return body;
}

// Holds no extended properties, because those can only be set at creation; the source id mark on
// the copy is left alone.
nlohmann::json message_update_body(const nlohmann::json& source) {
  return copy_members(source, k_writable_after_receipt);
}

// A message is recognised by its exact "@odata.type"; another type, or none, goes through the drop
// list, since events and contacts have different members to keep.
nlohmann::json embedded_item_body(const nlohmann::json& item) {
  const bool is_message =
      base::string_member_or(item, "@odata.type", "") == "#microsoft.graph.message";
  auto body = is_message ? copy_members(item, k_writable_on_create) : nlohmann::json::object();
  if (!is_message && item.is_object()) {
    for (const auto& [name, value] : item.items()) {
      if (std::ranges::find(k_read_only_item_members, name) == k_read_only_item_members.end() &&
          !value.is_null()) {
        body[name] = value;
      }
    }
  }
  // Needed for messages, whose name list lacks this member.
  if (item.is_object() && item.contains("@odata.type")) body["@odata.type"] = item["@odata.type"];
  return body;
}

bool refers_to_inline_content(const nlohmann::json& message) {
  if (!message.is_object()) return false;
  const auto body = message.find("body");
  if (body == message.end() || !body->is_object()) return false;
  const auto content = body->find("content");
  if (content == body->end() || !content->is_string()) return false;
  // Lower-casing makes "CID:logo" match as well. This is a plain text search that does not parse
  // the HTML, so it can answer true for a body without an inline image.
  return base::ascii_lower(content->get_ref<const std::string&>()).find("cid:") !=
         std::string::npos;
}

}  // namespace halvora::workloads::mail
