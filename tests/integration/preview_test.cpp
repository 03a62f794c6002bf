// The data preview of every workload key against the fake cloud: a full object and an empty one
// per key, paging round trips, the refusals, application sign-ins and the unsafe inputs.
#include "halvora/registry/workload_table.hpp"
#include "mail_store.hpp"
#include "preview_fixture.hpp"
#include "user_store.hpp"

namespace halvora::testing {
namespace {

// Drives registry::fetch_preview_data through the inherited call(), so a test gives a workload key
// and arguments and checks the JSON page that comes back. The data behind a page comes from canned
// responses queued with cloud.faults(), or from records put into the fake tenant under
// cloud.lock(). The request log then shows what reached Graph, which is how the tests tell a local
// refusal from a remote one. Several problems come back as a row inside a successful page and
// others as an error, and the tests pin which is which.
class DataPreviewTest : public PreviewTest {
 protected:
  // The default `extra` is JSON null, and so is a literal {} passed for it. An empty `token`
  // selects user_token, so an empty access token can only be sent by putting "token" in `extra`.
  Result<nlohmann::ordered_json> preview(const std::string& workload, nlohmann::json extra = {},
                                         const std::string& token = "") {
    nlohmann::json args = {{"workload", workload}, {"token", token.empty() ? user_token : token}};
    // update() throws on a null argument, hence the check. Keys in `extra` replace those set
    // above, including "workload" and "token".
    if (extra.is_object()) args.update(extra);
    return call(registry::fetch_preview_data, "fetch_preview_data", args);
  }

  // The key's answer when its collection holds `element` alone.
  nlohmann::ordered_json first_row(const std::string& workload, const char* host, const char* path,
                                   const nlohmann::json& element) {
    // A queued response that an earlier case did not use up would otherwise still be waiting when
    // the next case runs.
    cloud.faults().clear();
    // The inner braces around `element` make a one-element array, so the body is
    // {"value":[element]}, the shape of a Graph collection.
    cloud.faults().add(fake::Fault::status(200)
                           .body(nlohmann::json{{"value", {element}}}.dump())
                           .on(host, "GET", path));
    auto page = preview(workload);
    // A fatal ASSERT cannot be used in a function that returns a value. The failure is recorded
    // here and the null JSON returned below then fails the caller's comparison too. The streamed
    // error() is evaluated only when the check fails.
    EXPECT_TRUE(page) << workload << ": " << page.error();
    return page && !(*page)["items"].empty() ? (*page)["items"][0] : nlohmann::ordered_json();
  }
};

// Builds an expected row in the order the answer must have, because ordered_json compares objects
// member by member in sequence. A row with the right values in another key order is unequal.
nlohmann::ordered_json row(const char* id, const char* title, const char* subtitle,
                           const char* timestamp, const char* preview_text, const char* icon,
                           const nlohmann::json& metadata = nullptr) {
  nlohmann::ordered_json r = {{"id", id},
                              {"title", title},
                              {"subtitle", subtitle},
                              {"timestamp", timestamp},
                              {"preview_text", preview_text},
                              {"icon_type", icon}};
  // Null means that the row must have no "metadata" key at all, which differs from a key holding
  // null. The parameter is a plain json, which sorts its keys, so the expected metadata is in
  // alphabetical order however a case lists it: "Attendees", "End Time", "Is Online Meeting",
  // "Location".
  if (!metadata.is_null()) r["metadata"] = nlohmann::ordered_json(metadata);
  return r;
}

// Runs each case twice, with a populated object and with {}, so both the field mapping and the
// fallback texts are pinned. A new key needs one more entry in the table, with both rows written
// out in full.
TEST_F(DataPreviewTest, EachKeyBuildsItsRowsFromAFullAndAnEmptyObject) {
  struct Case {
    const char* key;
    // Names the fake service that must receive the request. The Power Apps and Power Automate keys
    // share "powerapps" and differ by path.
    const char* host;
    const char* path;
    // Fields may be left out here as well, and the full row then shows the fallback. The group has
    // no mailEnabled, so its row says "Mail Enabled" is "false", and the compliance policy has no
    // modification time, so its timestamp is empty.
    nlohmann::json full;
    nlohmann::ordered_json full_row;
    // The row for an object without any fields. Missing text gives a fixed label or an empty
    // string depending on the column: a contact without a mobile phone has an empty preview_text,
    // yet "None" under "Mobile Phone" in its metadata.
    nlohmann::ordered_json empty_row;
  };
  // Shared by "onedrive" and "onedrive_recent", which must map an item alike. The size is shown as
  // a plain byte count without scaling, so 1536 becomes "1536 bytes".
  const nlohmann::json drive_item = {{"id", "d1"},
                                     {"name", "a.txt"},
                                     {"size", 1536},
                                     {"lastModifiedDateTime", "2024-04-01T00:00:00Z"},
                                     {"webUrl", "https://x/a.txt"}};
  const auto drive_row =
      row("d1", "a.txt", "1536 bytes", "2024-04-01T00:00:00Z", "https://x/a.txt", "file");
  const auto empty_drive_row = row("", "Unknown File", "0 bytes", "", "", "file");
  // Some mappings are easy to break. The onedrive_shared item has "folder" set to null and still
  // gets the folder icon, so the presence of the key decides and not its value. Intune and
  // compliance types lose the "#microsoft.graph." prefix, so
  // "#microsoft.graph.iosCompliancePolicy" is shown as "iosCompliancePolicy". Power Apps and Power
  // Automate rows take their id from "name", while the title comes from properties.displayName.
  // Three attendee entries are reduced to the text "3".
  const Case cases[] = {
      {"mailboxes",
       "graph",
       "/v1.0/me/messages",
       {{"id", "m1"},
        {"subject", "Hi"},
        {"sender", {{"emailAddress", {{"name", "Ann"}}}}},
        {"receivedDateTime", "2024-01-01T00:00:00Z"},
        {"bodyPreview", "Hello"}},
       row("m1", "Hi", "Ann", "2024-01-01T00:00:00Z", "Hello", "mail"),
       row("", "No Subject", "Unknown Sender", "", "", "mail")},
      {"mailboxes_calendar",
       "graph",
       "/v1.0/me/events",
       {{"id", "e1"},
        {"subject", "Sync"},
        {"organizer", {{"emailAddress", {{"name", "Bob"}}}}},
        {"start", {{"dateTime", "2024-02-01T10:00:00"}}},
        {"end", {{"dateTime", "2024-02-01T11:00:00"}}},
        {"bodyPreview", "Agenda"},
        {"location", {{"displayName", "Room 1"}}},
        {"isOnlineMeeting", true},
        {"attendees", {{}, {}, {}}}},
       row("e1", "Sync", "Bob", "2024-02-01T10:00:00", "Agenda", "calendar",
           {{"Attendees", "3"},
            {"End Time", "2024-02-01T11:00:00"},
            {"Is Online Meeting", "true"},
            {"Location", "Room 1"}}),
       row("", "No Title", "Unknown", "", "", "calendar",
           {{"Attendees", "0"},
            {"End Time", "Unknown"},
            {"Is Online Meeting", "false"},
            {"Location", "No Location"}})},
      {"mailboxes_contacts",
       "graph",
       "/v1.0/me/contacts",
       {{"id", "c1"},
        {"displayName", "Cat"},
        {"emailAddresses", {{{"address", "cat@x.com"}}}},
        {"mobilePhone", "555"},
        {"jobTitle", "CEO"},
        {"companyName", "X"},
        {"businessPhones", {"111"}},
        {"department", "Ops"}},
       row("c1", "Cat", "cat@x.com", "", "555", "contact",
           {{"Business Phone", "111"},
            {"Company", "X"},
            {"Department", "Ops"},
            {"Job Title", "CEO"},
            {"Mobile Phone", "555"}}),
       row("", "Unknown Contact", "", "", "", "contact",
           {{"Business Phone", "None"},
            {"Company", "None"},
            {"Department", "None"},
            {"Job Title", "None"},
            {"Mobile Phone", "None"}})},
      {"mailboxes_rules",
       "graph",
       "/v1.0/me/mailFolders/inbox/messageRules",
       {{"id", "r1"},
        {"displayName", "Move"},
        {"sequence", 3},
        {"isEnabled", true},
        {"conditions", {{"a", 1}}},
        {"actions", {{"b", 2}}}},
       row("r1", "Move", "Sequence: 3", "", "Enabled: true", "shield",
           {{"Actions", {{"b", 2}}}, {"Conditions", {{"a", 1}}}}),
       row("", "Unnamed Rule", "Sequence: 0", "", "Enabled: false", "shield",
           {{"Actions", nullptr}, {"Conditions", nullptr}})},
      {"mailboxes_categories",
       "graph",
       "/v1.0/me/outlook/masterCategories",
       {{"id", "k1"}, {"displayName", "Red"}, {"color", "preset0"}},
       row("k1", "Red", "preset0", "", "Category Tag", "tag"),
       row("", "Unnamed Category", "No Color", "", "Category Tag", "tag")},
      {"onedrive", "graph", "/v1.0/me/drive/root/children", drive_item, drive_row, empty_drive_row},
      {"onedrive_recent", "graph", "/v1.0/me/drive/recent", drive_item, drive_row, empty_drive_row},
      {"onedrive_shared",
       "graph",
       "/v1.0/me/drive/sharedWithMe",
       {{"id", "f"}, {"name", "Docs"}, {"folder", nullptr}},
       row("f", "Docs", "0 bytes", "", "", "folder"),
       empty_drive_row},
      {"group_mailboxes",
       "graph",
       "/v1.0/groups",
       {{"id", "g1"},
        {"displayName", "Sales"},
        {"mail", "sales@x"},
        {"createdDateTime", "2024-01-15T09:30:00Z"},
        {"description", "Team"},
        {"visibility", "Private"},
        {"securityEnabled", true}},
       row("g1", "Sales", "sales@x", "2024-01-15T09:30:00Z", "Team", "users",
           {{"Mail Enabled", "false"}, {"Security Enabled", "true"}, {"Visibility", "Private"}}),
       row("", "Unnamed Group", "No Email", "", "No description", "users",
           {{"Mail Enabled", "false"}, {"Security Enabled", "false"}, {"Visibility", "Unknown"}})},
      {"sharepoint",
       "graph",
       "/v1.0/sites",
       {{"id", "s1"},
        {"name", "mkt"},
        {"webUrl", "https://x/sites/mkt"},
        {"createdDateTime", "2024-02-01T08:00:00Z"},
        {"description", "Marketing"}},
       row("s1", "mkt", "https://x/sites/mkt", "2024-02-01T08:00:00Z", "Marketing", "globe"),
       row("", "Unnamed Site", "", "", "", "globe")},
      {"teams",
       "graph",
       "/v1.0/me/joinedTeams",
       {{"id", "t1"}, {"displayName", "X"}, {"description", "d"}},
       row("t1", "X", "Microsoft Team", "", "d", "users"),
       row("", "Unnamed Team", "Microsoft Team", "", "", "users")},
      {"coexistence",
       "graph",
       "/v1.0/domains",
       {{"id", "x.com"}, {"isInitial", true}, {"isVerified", true}},
       row("x.com", "x.com", "Initial Domain", "", "Verified: true", "globe"),
       row("", "Unknown Domain", "Custom Domain", "", "Verified: false", "globe")},
      {"planner",
       "graph",
       "/v1.0/me/planner/tasks",
       {{"id", "p1"},
        {"title", "T"},
        {"priority", 5},
        {"percentComplete", 50},
        {"dueDateTime", "2024-05-01T00:00:00Z"}},
       row("p1", "T", "Priority: 5", "2024-05-01T00:00:00Z", "Percent Complete: 50%",
           "check-square"),
       row("", "Unnamed Task", "Priority: 0", "", "Percent Complete: 0%", "check-square")},
      {"intune",
       "graph",
       "/v1.0/deviceManagement/deviceConfigurations",
       {{"id", "i1"},
        {"displayName", "Base"},
        {"@odata.type", "#microsoft.graph.windows10GeneralConfiguration"},
        {"lastModifiedDateTime", "2024-04-02T07:00:00Z"}},
       row("i1", "Base", "windows10GeneralConfiguration", "2024-04-02T07:00:00Z", "", "shield"),
       row("", "Unnamed Policy", "Device Configuration", "", "", "shield")},
      {"security",
       "graph",
       "/v1.0/deviceManagement/deviceCompliancePolicies",
       {{"id", "c1"},
        {"displayName", "Strict"},
        {"@odata.type", "#microsoft.graph.iosCompliancePolicy"}},
       row("c1", "Strict", "iosCompliancePolicy", "", "", "shield"),
       row("", "Unnamed Policy", "Compliance Policy", "", "", "shield")},
      {"powerbi",
       "powerbi",
       "/v1.0/myorg/reports",
       {{"id", "r1"}, {"name", "Sales"}, {"datasetId", "ds1"}, {"webUrl", "https://pbi/r1"}},
       row("r1", "Sales", "Dataset ID: ds1", "", "Web URL: https://pbi/r1", "pie-chart"),
       row("", "Unnamed Report", "Dataset ID: None", "", "Web URL: ", "pie-chart")},
      {"power_apps",
       "powerapps",
       "/providers/Microsoft.PowerApps/apps",
       {{"name", "a1"},
        {"properties",
         {{"displayName", "App"},
          {"environment", {{"name", "Default-1"}}},
          {"createdTime", "2024-01-01"},
          {"appVersion", "1.0"}}}},
       row("a1", "App", "Environment: Default-1", "2024-01-01", "App Version: 1.0", "smartphone"),
       row("", "Unnamed App", "Environment: Unknown", "", "App Version: N/A", "smartphone")},
      {"power_automate",
       "powerapps",
       "/providers/Microsoft.ProcessSimple/environments/default/flows",
       {{"name", "f1"},
        {"properties",
         {{"displayName", "Flow"}, {"state", "Started"}, {"createdTime", "2024-01-02"}}}},
       row("f1", "Flow", "State: Started", "2024-01-02", "", "workflow"),
       row("", "Unnamed Flow", "State: Unknown", "", "", "workflow")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(first_row(c.key, c.host, c.path, c.full), c.full_row);
    // json::object() is needed because a bare {} would be null here, and the collection would then
    // hold [null] instead of one empty object.
    EXPECT_EQ(first_row(c.key, c.host, c.path, nlohmann::json::object()), c.empty_row);
  }
}

// The store holds 25 inbox messages and one in the Receipts folder, 26 in total. Without a folder
// the listing covers the whole mailbox, so the pages have 20 and 6 rows.
TEST_F(DataPreviewTest, MessagesPageThroughNextLinksAndFolders) {
  std::string folder_id;
  {
    // The guard covers the direct changes to the fake tenant and ends with this block, before the
    // first request goes out. Keep preview calls outside such blocks.
    auto guard = cloud.lock();
    auto& mail = cloud.source().state<fake::MailStore>();
    const auto inbox = *mail.resolve_folder("me", "inbox");
    folder_id = mail.add_folder("me", inbox, "Receipts");
    for (int i = 0; i < 25; ++i) {
      mail.add_message("me", inbox, {{"subject", "m" + std::to_string(i)}});
    }
    mail.add_message("me", folder_id, {{"subject", "receipt"}});
  }
  const auto first = preview("mailboxes").value();
  ASSERT_EQ(first["items"].size(), 20u);
  // The link is checked here because the next call passes it back exactly as received.
  ASSERT_TRUE(first["next_link"].is_string());
  // "x" is not a folder of this mailbox. Had it been used in place of the link, the remaining 26 -
  // 20 = 6 messages would not come back.
  const auto second = preview("mailboxes", {{"nextLink", first["next_link"]}, {"folderId", "x"}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["items"].size(), 6u) << "the next link wins over the folder";
  // The last page carries next_link as null, not as an empty string.
  EXPECT_TRUE((*second)["next_link"].is_null());
  // With a folder id the listing narrows to that folder, so the 25 inbox messages are left out and
  // one receipt remains.
  const auto folder = preview("mailboxes_mail", {{"folderId", folder_id}}).value();
  ASSERT_EQ(folder["items"].size(), 1u);
  EXPECT_EQ(folder["items"][0]["title"], "receipt");
}

TEST_F(DataPreviewTest, UnsafeInputsStayInTheirPlace) {
  // The path and query look like an ordinary mail page, so it is the host part of the link that
  // gets it refused.
  const auto elsewhere =
      preview("mailboxes", {{"nextLink", "http://127.0.0.1:1/v1.0/me/messages?$skiptoken=20"}});
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().text, "The next page is on another host");
  EXPECT_EQ(preview("sharepoint", {{"nextLink", "https://attacker.example/sites"}}).error().text,
            "The next page is on another host");
  // Both links must be turned down before anything is sent to Graph. This check has to stay ahead
  // of the onedrive call below, which does send a request.
  EXPECT_EQ(graph_requests(), 0u);

  // The id contains the characters that end a path segment, start a query and start a fragment.
  // They must arrive encoded as %2F, %3F and %23, so that the id stays one segment between "items"
  // and "children". The fake tenant has no such item and answers 404, and the log confirms the
  // path that was sent.
  const auto folder = preview("onedrive", {{"folderId", "a/b?c#d"}});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text, "Graph API Error: 404 Not Found");
  EXPECT_EQ(cloud.log().count("graph", "GET", "/v1.0/me/drive/items/a%2Fb%3Fc%23d/children"), 1u);

  // In HTTP a CR LF pair ends a header line, so text after it would be read as a header of its
  // own. The token is refused with an error instead of being placed in the request.
  EXPECT_EQ(preview("intune", {}, "token\r\nX-Injected: 1").error().text,
            "The access token holds control characters");
}

// Covers two ways to the same "user_required" row: the token's own claims show that no user is
// signed in, or the service refuses a /me request. In both the call succeeds and the hint is an
// ordinary row.
TEST_F(DataPreviewTest, ApplicationSignInsAskForADelegatedOne) {
  // The claim "idtyp" with the value "app" marks a token issued to an application without a user.
  const auto app_jwt = jwt({{"idtyp", "app"}, {"tid", "source-tenant"}});
  for (const auto* key : {"mailboxes", "mailboxes_tasks", "mailboxes_settings", "mailboxes_notes",
                          "onedrive", "onedrive_recent", "teams", "planner"}) {
    SCOPED_TRACE(key);
    const auto page = preview(key, {}, app_jwt);
    ASSERT_TRUE(page) << page.error();
    // Comparing the dumped text also fixes the key order, the empty strings and the null
    // next_link.
    EXPECT_EQ(
        page->dump(),
        R"({"items":[{"id":"user_required","title":"User Required","subtitle":"Previewing with an application sign-in needs a delegated sign-in (device code).","timestamp":"","preview_text":"","icon_type":"alert"}],"next_link":null})");
  }
  // Zero requests after eight keys shows that the answer came from the token alone. The calls
  // below do reach Graph, so the count has to be taken here.
  EXPECT_EQ(graph_requests(), 0u);
  const auto refused = preview("mailboxes_calendar", {}, app_token);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ((*refused)["items"][0]["id"], "user_required") << "the service's refusal of /me";
  // A token with "scp" claims counts as delegated and is forwarded. This one was not issued by the
  // fake cloud, so the "Graph" error text is the sign that the request went out.
  EXPECT_TRUE(preview("mailboxes", {}, jwt({{"scp", "Mail.Read"}})).error().text.starts_with("Graph"))
      << "a delegated token is sent";
}

// A queued fault answers one request and is then used up. That is why the 403 for /groups is added
// a second time, and why the users_groups call after it succeeds without clearing anything.
TEST_F(DataPreviewTest, RefusalsAreErrorsAndEmptyTenantsAreEmpty) {
  cloud.faults().add(fake::Fault::status(403).on("graph", "GET", "/v1.0/groups"));
  EXPECT_EQ(preview("group_mailboxes").error().text, "Graph API Error: 403 Forbidden");
  cloud.faults().add(fake::Fault::status(403).on("graph", "GET", "/v1.0/groups"));
  // The users part of this view can be read and only the groups request is refused, yet the whole
  // call fails.
  EXPECT_EQ(preview("users_groups", {}, app_token).error().text, "Graph API Error: 403 Forbidden")
      << "part of the directory is not shown as the whole";
  const auto empty = preview("users_groups", {}, app_token);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->dump(), R"({"items":[],"next_link":null})");
  // The path is matched as a pattern, so this covers whichever deviceManagement collection the key
  // reads.
  cloud.faults().add(fake::Fault::status(403).on("graph", "GET", "/v1.0/deviceManagement/.*"));
  EXPECT_EQ(preview("security", {}, app_token).error().text,
            "Intune Graph API Error: 403 Forbidden. (Ensure token has "
            "DeviceManagementConfiguration.Read.All scopes)");
  // Unlike the refusals above, a 403 on the mailbox settings turns into an "error_settings" row in
  // a successful page.
  cloud.faults().add(fake::Fault::status(403).on("graph", "GET", "/v1.0/me/mailboxSettings"));
  EXPECT_EQ((*preview("mailboxes_settings"))["items"][0]["id"], "error_settings");
  // Keys must match exactly. The list tries a different case, a shortened name, an empty string, a
  // trailing underscore, a suffix without its prefix, and suffixes on workloads that do not have
  // them.
  for (const auto* key : {"Mailboxes", "mailbox", "", "mailboxes_", "mailboxes_lists", "_calendar",
                          "sharepoint_lists", "power_automate_flows"}) {
    EXPECT_EQ(preview(key).error().text, "Unknown workload type");
  }
}

// The view joins several listings in a fixed order. The two accounts added here give three rows,
// so the listings overlap and the rows are not merged by account.
TEST_F(DataPreviewTest, DirectoryRowsComeUsersThenGroupsThenGuests) {
  {
    auto guard = cloud.lock();
    fake::add_user(cloud.source(), "Ann Lee", "ann@source-tenant", {{"jobTitle", "Chef"}});
    fake::add_guest(cloud.source(), "Gus Guest", "gus@fabrikam.com");
  }
  const auto page = preview("users_groups", {}, app_token).value();
  std::vector<std::string> icons;
  for (const auto& item : page["items"]) icons.push_back(item["icon_type"]);
  EXPECT_EQ(icons, (std::vector<std::string>{"user", "user", "guest_user"}));
  EXPECT_EQ(page["items"][0]["preview_text"], "Chef");
  // The view asks /users twice, and the second request is the one for guests. Graph requires the
  // "ConsistencyLevel: eventual" header for its advanced directory queries, so dropping it from
  // that request would break the guest listing. The size is asserted first because guests[1] is
  // read next.
  const auto guests = cloud.log().matching("graph", "GET", "/v1.0/users");
  ASSERT_EQ(guests.size(), 2u);
  EXPECT_EQ(guests[1].header("ConsistencyLevel"), "eventual");
}

// Some mailbox views have nothing in Graph to read and answer with a fixed "not_available" row,
// while tasks and settings depend on what the mailbox holds.
TEST_F(DataPreviewTest, MailboxViewsGraphCannotServe) {
  {
    auto guard = cloud.lock();
    // The null time zone sets up the fallback checked at the end, where the second settings row
    // must read "UTC".
    fake::set_mailbox_settings(
        cloud.source(), "me",
        {{"timeZone", nullptr}, {"automaticRepliesSetting", {{"status", "scheduled"}}}});
  }
  EXPECT_EQ(
      preview("mailboxes_journal")->dump(),
      R"({"items":[{"id":"not_available","title":"Not Available","subtitle":"Microsoft Graph has no well-known Journal folder","timestamp":"","preview_text":"","icon_type":"alert"}],"next_link":null})");
  EXPECT_EQ((*preview("mailboxes_notes"))["items"][0]["subtitle"],
            "Microsoft Graph has no well-known Notes folder");
  // The journal and notes answers are fixed, so no request may have been made by now. The tasks
  // preview below is the first to contact Graph.
  EXPECT_EQ(graph_requests(), 0u);
  EXPECT_EQ(preview("mailboxes_tasks")->dump(), R"({"items":[],"next_link":null})");
  EXPECT_EQ(cloud.log().count("graph", "GET", "/v1.0/me/todo/lists/.+/tasks"), 1u)
      << "the tasks of the default list";
  // The mailbox now has a task list but none marked as the default. The preview must report that
  // the view is not available instead of showing tasks from some other list.
  cloud.faults().add(fake::Fault::status(200)
                         .body(R"({"value":[{"id":"l1","wellknownListName":"none"}]})")
                         .on("graph", "GET", "/v1.0/me/todo/lists"));
  EXPECT_EQ((*preview("mailboxes_tasks"))["items"][0]["id"], "not_available");
  const auto settings_page = preview("mailboxes_settings").value();
  ASSERT_EQ(settings_page["items"].size(), 2u);
  EXPECT_EQ(settings_page["items"][0]["subtitle"], "scheduled");
  EXPECT_EQ(settings_page["items"][1]["subtitle"], "UTC");
}

// app_token is issued for the Graph resource, so Power BI rejects it with 401. The same call with
// "sourceAuth" added succeeds, which shows that the sign-in details were used to get a token for
// Power BI.
TEST_F(DataPreviewTest, PowerBiTakesItsOwnTokenFromTheSignIn) {
  {
    auto guard = cloud.lock();
    cloud.source().collection("powerbi_reports").add({{"id", "r1"}, {"name", "Sales"}});
  }
  EXPECT_EQ(preview("powerbi", {}, app_token).error().text,
            "Power BI API Error: 401 Unauthorized. (Ensure token has Power BI scopes)");
  const auto page = preview("powerbi", {{"sourceAuth", source_auth_json()}}, app_token);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ((*page)["items"][0]["title"], "Sales");
}

// The inputs are checked in order, the admin address first, then the Outlook token, then the
// sidecar. Each gap gives its own row in a successful page. The services of this fixture are built
// without a launcher, so the last call ends at the missing sidecar and the token "t" is not put to
// use.
TEST_F(DataPreviewTest, PublicFoldersAnswerRows) {
  const auto id_of = [this](const nlohmann::json& extra) {
    return (*preview("public_folders", extra))["items"][0]["id"].get<std::string>();
  };
  EXPECT_EQ(id_of({}), "pf_no_email");
  EXPECT_EQ(id_of({{"adminEmail", "admin@x"}}), "pf_no_token");
  const auto page =
      preview("public_folders", {{"adminEmail", "admin@x"}, {"sourceOutlookToken", "t"}});
  EXPECT_EQ((*page)["items"][0]["subtitle"], "The public-folder sidecar is not available");
}

}  // namespace
}  // namespace halvora::testing
