/*
 * Feeds Graph message JSON to the functions that build bodies for creating, updating and embedding
 * items, and checks which members survive. Values that cannot be sent under their own names are
 * expected as entries of singleValueExtendedProperties, which the tests look up through
 * property(). The last test covers the search for cid references in a message body.
 */
#include <gtest/gtest.h>

#include "halvora/workloads/kit/already_there.hpp"
#include "halvora/workloads/mail/message_body.hpp"

namespace halvora::workloads::mail {
namespace {

// Returns JSON null when no entry has the id, so a test can check for absence with is_null(). The
// body is const, so operator[] cannot add a missing member: the array must be there.
nlohmann::json property(const nlohmann::json& body, const std::string& id) {
  for (const auto& entry : body["singleValueExtendedProperties"]) {
    if (entry["id"] == id) return entry["value"];
  }
  return nullptr;
}

TEST(MessageCreateBody, KeepsWhatClientsMayWriteAndLeavesOutTheRest) {
  const auto source = nlohmann::json::parse(R"({
    "@odata.etag": "W/\"x\"", "id": "m1", "subject": "Hi", "body": {"contentType": "html",
    "content": "<p>x</p>"}, "from": {"emailAddress": {"address": "a@x"}}, "sender": null,
    "isRead": true, "isDraft": false, "hasAttachments": true, "categories": ["Red"],
    "receivedDateTime": "2023-05-01T10:00:00Z", "sentDateTime": "2023-05-01T09:59:00Z",
    "changeKey": "ck", "parentFolderId": "f", "conversationId": "c", "webLink": "https://w",
    "attachments": [], "importance": "high", "flag": {"flagStatus": "flagged"}})");
  const auto body = message_create_body(source, "m1");
  // The two dates are missing here under their own names but come back as extended properties
  // below. The sender is null in the source, so the list covers a null member too.
  for (const auto* left_out :
       {"id", "@odata.etag", "isDraft", "hasAttachments", "changeKey", "parentFolderId",
        "conversationId", "webLink", "attachments", "receivedDateTime", "sentDateTime", "sender"}) {
    EXPECT_FALSE(body.contains(left_out)) << left_out;
  }
  for (const auto* kept :
       {"subject", "body", "from", "isRead", "categories", "importance", "flag"}) {
    EXPECT_EQ(body[kept], source[kept]) << kept;
  }
  EXPECT_EQ(property(body, "SystemTime 0x0E06"), "2023-05-01T10:00:00Z");
  EXPECT_EQ(property(body, "SystemTime 0x0039"), "2023-05-01T09:59:00Z");
  EXPECT_EQ(property(body, std::string(kit::k_source_id_property)), "m1");
}

TEST(MessageCreateBody, FlagsCarryTheReadStateAndOnlyDraftsStayUnsent) {
  struct Case {
    const char* source;
    const char* flags;
  };
  // The read state counts 1 and a draft adds 8, so a read draft gives 9. An isRead that is not a
  // boolean, such as "yes", counts as unread, as does a missing one.
  const Case cases[] = {
      {R"({"isRead": true, "isDraft": false})", "1"},
      {R"({"isRead": false, "isDraft": false})", "0"},
      {R"({"isRead": true, "isDraft": true})", "9"},
      {R"({"isRead": "yes"})", "0"},
      {R"({})", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto body = message_create_body(nlohmann::json::parse(c.source), "id");
    EXPECT_EQ(property(body, "Integer 0x0E07"), c.flags);
    // These sources have no receivedDateTime, so there must be no made-up date.
    EXPECT_TRUE(property(body, "SystemTime 0x0E06").is_null());
  }
}

TEST(MessageUpdateBody, OnlyWhatChangesAfterReceipt) {
  const auto source = nlohmann::json::parse(
      R"({"id": "m", "subject": "s", "isRead": false, "categories": [], "flag": null})");
  // Comparing whole objects makes any extra member fail. The empty categories array is kept, so
  // removing the last category still reaches the copy, while the null flag is dropped.
  EXPECT_EQ(message_update_body(source), nlohmann::json::parse(R"({"isRead": false,
      "categories": []})"));
}

TEST(EmbeddedItemBody, MessagesByTheirWritableMembersOtherItemsWithoutReadOnlyOnes) {
  const auto message = nlohmann::json::parse(R"({"@odata.type": "#microsoft.graph.message",
      "id": "i", "subject": "s", "isDraft": true, "receivedDateTime": "2020-01-01T00:00:00Z"})");
  // Unlike a create body, an embedded message gets no extended properties: its draft state and
  // received date are simply gone.
  EXPECT_EQ(
      embedded_item_body(message),
      nlohmann::json::parse(R"({"@odata.type": "#microsoft.graph.message", "subject": "s"})"));
  // An event keeps members such as start, which a message body would not list; only id and
  // changeKey go.
  const auto event = nlohmann::json::parse(R"({"@odata.type": "#microsoft.graph.event",
      "id": "e", "changeKey": "k", "subject": "Meet", "start": {"dateTime": "x"}})");
  EXPECT_EQ(embedded_item_body(event), nlohmann::json::parse(R"({"@odata.type":
      "#microsoft.graph.event", "subject": "Meet", "start": {"dateTime": "x"}})"));
}

TEST(InlineContent, CidReferencesInTheBodyInAnyCase) {
  struct Case {
    const char* message;
    bool refers;
  };
  // A body that is a plain string gives false even though it contains "cid:", because the text is
  // looked for in body.content.
  const Case cases[] = {
      {R"({"body": {"content": "<img src=\"cid:image001.png@01D\">"}})", true},
      {R"({"body": {"content": "<img src=\"CID:x\">"}})", true},
      {R"({"body": {"content": "no pictures"}})", false},
      {R"({"body": "cid:"})", false},
      {R"({})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(refers_to_inline_content(nlohmann::json::parse(c.message)), c.refers);
  }
}

}  // namespace
}  // namespace halvora::workloads::mail
