// The fake mailboxes keep the rules of the real service that the mailbox copy depends on, so a
// copy that breaks them fails here and in its own tests instead of in production.
#include <gtest/gtest.h>

#include "cloud_fixture.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/upload.hpp"
#include "halvora/net/url.hpp"
#include "mail_store.hpp"

namespace halvora::testing {
namespace {

using nlohmann::json;

class MailFakeTest : public CloudTest {
 protected:
  // Sends with a token for the destination tenant. The token is fetched for each request and not
  // kept in the test, and the request is taken by value because the token is added to it.
  net::Response send(net::Request request) {
    request.bearer(auth::get_valid_token(*m_destination).value());
    return graph::send_until_answered(connection, request).value();
  }
  net::Response post(const std::string& path, const json& body) {
    return send(std::move(net::Request::post(graph_url(path)).json_body(body)));
  }
  // The store behind the requests, for setting up what a test needs without going through HTTP.
  // Hold cloud.lock() while using it or anything it returns.
  fake::MailStore& mail() { return cloud.destination().state<fake::MailStore>(); }

  // Initialised by a function of the base fixture, which is fully built before this member is.
  std::unique_ptr<auth::SharedCredential> m_destination = destination_credential();
};

TEST_F(MailFakeTest, ACreatedMessageIsADraftDatedNowUnlessItsCreationSaysOtherwise) {
  struct Case {
    const char* name;
    json body;
    int status;
    json shown;  // isDraft, isRead, receivedDateTime of the created message
  };
  // The two times differ so that the test can tell them apart: the receivedDateTime expected below
  // is the value given under 0x0E06, not the one under 0x0039.
  const json times =
      json::array({{{"id", "SystemTime 0x0E06"}, {"value", "2020-01-02T03:04:05Z"}},
                   {{"id", "SystemTime 0x0039"}, {"value", "2020-01-02T03:00:00Z"}}});
  auto sent = times;
  // With this property set to 0 the created message is expected not to be a draft, although the
  // plain one is.
  sent.push_back({{"id", "Integer 0x0E07"}, {"value", "0"}});
  const Case cases[] = {
      {"plain", {{"subject", "s"}, {"isRead", false}}, 201, {true, false, "2023-11-14T22:13:20Z"}},
      {"flags and times",
       {{"subject", "s"}, {"singleValueExtendedProperties", sent}},
       201,
       {false, false, "2020-01-02T03:04:05Z"}},
      {"read-only member",
       {{"subject", "s"}, {"receivedDateTime", "2020-01-01T00:00:00Z"}},
       400,
       nullptr},
      {"unknown member", {{"subject", "s"}, {"@odata.etag", "x"}}, 400, nullptr},
      {"attachments as listed", {{"subject", "s"}, {"hasAttachments", true}}, 400, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = post("/v1.0/users/u1/mailFolders/inbox/messages", c.body);
    ASSERT_EQ(response.status(), c.status);
    // Refused cases have no created message to compare.
    if (c.status != 201) continue;
    const auto created = response.json().value();
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its commas into several macro arguments.
    EXPECT_EQ((json{created["isDraft"], created["isRead"], created["receivedDateTime"]}), c.shown);
  }
}

TEST_F(MailFakeTest, OneFolderNamePerParentAndNamesAreFoundByFilter) {
  const auto first = post("/v1.0/users/u1/mailFolders", {{"displayName", "O'Brien #1"}});
  ASSERT_EQ(first.status(), 201);
  // Differs from the first name only in case, which is enough for a conflict.
  auto second = post("/v1.0/users/u1/mailFolders", {{"displayName", "o'brien #1"}});
  EXPECT_EQ(second.status(), 409);
  EXPECT_NE(second.text().value().find("ErrorFolderExists"), std::string::npos);
  // The apostrophe is doubled, as OData requires inside a quoted string, and # is sent as %23
  // because a bare one would start the URL fragment and cut the filter short.
  auto found = send(net::Request::get(
      graph_url("/v1.0/users/u1/mailFolders?$filter=displayName%20eq%20'O''Brien%20%231'")));
  ASSERT_EQ(found.status(), 200);
  EXPECT_EQ(found.json().value()["value"].size(), 1u);
}

TEST_F(MailFakeTest, InlineAttachmentsDoNotCountAndSessionsFollowTheMailRules) {
  std::string message;
  {
    auto guard = cloud.lock();
    auto& created = mail().add_message("u1", *mail().resolve_folder("u1", "inbox"), json::object());
    fake::MailAttachment logo;
    logo.name = "logo.png";
    logo.is_inline = true;
    logo.content = fake::Blob::bytes("png");
    mail().add_attachment(created, logo);
    // The message has one attachment, but an inline one leaves hasAttachments false. A copy that
    // trusts this flag would miss it.
    EXPECT_FALSE(created.to_json()["hasAttachments"].get<bool>());
    // The id is copied while the lock is held, because created refers to an object inside the
    // store.
    message = created.id;
  }
  const auto sessions =
      "/v1.0/users/u1/mailFolders/inbox/messages/" + message + "/attachments/createUploadSession";
  // An upload session is refused for a small attachment: 1000 bytes get 400, while 4,000,000 bytes
  // below are accepted.
  const auto small = post(
      sessions, {{"AttachmentItem", {{"attachmentType", "file"}, {"name", "a"}, {"size", 1000}}}});
  EXPECT_EQ(small.status(), 400);

  const std::uint64_t size = 4'000'000;
  auto session =
      post(sessions,
           {{"AttachmentItem", {{"attachmentType", "file"}, {"name", "big"}, {"size", size}}}});
  ASSERT_EQ(session.status(), 201);
  const auto url = session.json().value()["uploadUrl"].get<std::string>();
  // Sends one range of the file. First 1,000,000 and length 3,000,000 give "bytes
  // 1000000-3999999/4000000", as the end is inclusive. It uses http directly, without the bearer
  // token that send() adds, because the upload URL is used as it was handed out.
  const auto range = [&](std::uint64_t first, std::uint64_t length, const char* type) {
    auto request = net::Request::put(url)
                       .header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                    std::to_string(first + length - 1) + "/" +
                                                    std::to_string(size))
                       .body(std::string(length, 'x'));
    if (type != nullptr) request.header("Content-Type", type);
    return http.send(std::move(request)).value();
  };
  // Refused for its missing content type. The same range is accepted next, so the refusal did not
  // advance the session.
  EXPECT_EQ(range(0, 1'000'000, nullptr).status(), 415);
  auto progress = range(0, 1'000'000, "application/octet-stream");
  EXPECT_EQ(progress.status(), 200);
  EXPECT_EQ(progress.json().value()["nextExpectedRanges"], json::array({"1000000-"}));
  // 1,000,000 + 3,000,000 reaches the declared size, so this range completes the upload. The
  // answer has a Location header and an empty body, so a caller must not expect JSON here.
  auto last = range(1'000'000, 3'000'000, "application/octet-stream");
  EXPECT_EQ(last.status(), 201);
  EXPECT_TRUE(last.header("Location").has_value());
  EXPECT_EQ(last.bytes().value(), "");
}

TEST_F(MailFakeTest, ExtendedPropertiesAreTakenWhereTheServiceTakesThemAndShownOnlyWhenAsked) {
  // The id gives the type, the GUID of the property set and the name. The case below that gives
  // only "Name Mark" is refused.
  const std::string marked = "String {6b0b3f8e-2a57-4c1d-9e63-5d8f0c7a4e21} Name Mark";
  const json mark = json::array({{{"id", marked}, {"value", "src-1"}}});
  const json event = {{"subject", "e"},
                      {"start", {{"dateTime", "2024-01-01T10:00:00"}, {"timeZone", "UTC"}}},
                      {"end", {{"dateTime", "2024-01-01T11:00:00"}, {"timeZone", "UTC"}}}};
  const json rule = {{"displayName", "r"}, {"sequence", 1}};
  struct Case {
    const char* collection;  // under /v1.0/users/u1
    json body;               // given the mark
    int status;
  };
  // Both arguments are taken by value, so the shared event, rule and mark stay unchanged for the
  // other cases.
  auto with_mark = [&](json body, json properties) {
    body["singleValueExtendedProperties"] = std::move(properties);
    return body;
  };
  // Contacts and events take the mark; rules, categories and task lists refuse it. Each collection
  // is expected to succeed only once, which is why the listing below must hold exactly one object.
  const Case cases[] = {
      {"contacts", with_mark({{"displayName", "c"}}, mark), 201},
      {"events", with_mark(event, mark), 201},
      {"contacts",
       with_mark({{"displayName", "c"}}, json::array({{{"id", "Name Mark"}, {"value", "x"}}})),
       400},
      {"mailFolders/inbox/messageRules", with_mark(rule, mark), 400},
      {"outlook/masterCategories", with_mark({{"displayName", "k"}}, mark), 400},
      {"todo/lists", with_mark({{"displayName", "l"}}, mark), 400},
  };
  // The filter holds spaces, quotes and braces, so the value is encoded, while the name $expand
  // stays as it is.
  const auto expand =
      "?$expand=" +
      net::encode_query_value("singleValueExtendedProperties($filter=id eq '" + marked + "')");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.collection) + " " + c.body.dump());
    const auto path = std::string("/v1.0/users/u1/") + c.collection;
    auto created = post(path, c.body);
    ASSERT_EQ(created.status(), c.status);
    if (c.status != 201) continue;
    // Neither the answer to the create nor a plain listing shows the property, so a reader that
    // does not expand it could wrongly conclude that the mark was not stored.
    EXPECT_FALSE(created.json().value().contains("singleValueExtendedProperties"));
    const auto plain = send(net::Request::get(graph_url(path))).json().value()["value"];
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain[0].contains("singleValueExtendedProperties"));
    const auto expanded = send(net::Request::get(graph_url(path + expand))).json().value()["value"];
    EXPECT_EQ(expanded[0]["singleValueExtendedProperties"], mark);
    const auto unknown = send(net::Request::get(graph_url(path + "?$expand=extensions")));
    EXPECT_EQ(unknown.status(), 400);
  }
}

TEST_F(MailFakeTest, ATaskKeepsItsLinkedResourcesAndTakesNoExtendedProperties) {
  const auto list = post("/v1.0/users/u1/todo/lists", {{"displayName", "l"}}).json().value();
  // The id is encoded because it may hold characters that are not allowed in a path segment.
  const auto tasks = "/v1.0/users/u1/todo/lists/" +
                     net::encode_path_segment(list["id"].get<std::string>()) + "/tasks";
  EXPECT_EQ(post(tasks, {{"title", "t"},
                         {"singleValueExtendedProperties",
                          json::array({{{"id", "String 0x007D"}, {"value", "x"}}})}})
                .status(),
            400);
  // A link with only an externalId is refused; the accepted one below also has an applicationName
  // and a displayName.
  EXPECT_EQ(post(tasks, {{"title", "t"}, {"linkedResources", json::array({{{"externalId", "1"}}})}})
                .status(),
            400);
  const json link = {{"applicationName", "App"}, {"displayName", "From"}, {"externalId", "src-1"}};
  ASSERT_EQ(post(tasks, {{"title", "t"}, {"linkedResources", json::array({link})}}).status(), 201);
  struct Case {
    const char* query;
    bool shows_links;
  };
  // Links are shown by default, but $select hides them unless $expand asks for them again.
  const Case cases[] = {
      {"", true}, {"?$select=id", false}, {"?$select=id&$expand=linkedResources", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto listed = send(net::Request::get(graph_url(tasks + c.query))).json().value()["value"];
    // Only the accepted task is listed, so the two refused creates left nothing behind.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].contains("linkedResources"), c.shows_links);
    if (c.shows_links) {
      EXPECT_EQ(listed[0]["linkedResources"][0]["externalId"], "src-1");
    }
  }
}

}  // namespace
}  // namespace halvora::testing
