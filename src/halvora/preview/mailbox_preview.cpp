// The mailbox views of the preview: messages (of the mailbox or of one folder), events,
// contacts, To Do tasks of the default list, inbox rules, categories and the mailbox settings.
// Graph has no well-known Journal or Notes folder, so those views send nothing.
#include <array>

#include "halvora/base/json_args.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/net/url.hpp"
#include "halvora/preview/preview_branch.hpp"

namespace halvora::preview {

namespace {

// The sender's name lies two objects deep, so it is read by path, and a message that lacks a step
// of that path, such as a draft without a sender, shows "Unknown Sender".
PreviewItem message_row(const nlohmann::json& m) {
  return {base::string_member_or(m, "id", ""),
          base::string_member_or(m, "subject", "No Subject"),
          text_at(m, {"sender", "emailAddress", "name"}).value_or("Unknown Sender"),
          base::string_member_or(m, "receivedDateTime", ""),
          base::string_member_or(m, "bodyPreview", ""),
          "mail",
          std::nullopt};
}

PreviewItem event_row(const nlohmann::json& e) {
  // Presence is tested before the subscript because indexing a const JSON object with an absent
  // key is undefined. A missing or non-array member counts as 0; an array of three gives "3" in
  // the details.
  const auto attendees = e.is_object() && e.contains("attendees") && e["attendees"].is_array()
                             ? e["attendees"].size()
                             : 0;
  return {
      base::string_member_or(e, "id", ""),
      base::string_member_or(e, "subject", "No Title"),
      text_at(e, {"organizer", "emailAddress", "name"}).value_or("Unknown"),
      text_at(e, {"start", "dateTime"}).value_or(""),
      base::string_member_or(e, "bodyPreview", ""),
      "calendar",
      nlohmann::json{{"Location", text_at(e, {"location", "displayName"}).value_or("No Location")},
                     {"End Time", text_at(e, {"end", "dateTime"}).value_or("Unknown")},
                     {"Is Online Meeting", flag_text(e, "isOnlineMeeting")},
                     {"Attendees", std::to_string(attendees)}}};
}

// The first element of a member that is a non-empty array, when it is of the wanted form.
const nlohmann::json* first_element(const nlohmann::json& object, std::string_view member) {
  // The pointer returned leads into `object` and holds only while that value lives unchanged. Null
  // covers a non-object, an absent member, a non-array and an empty array alike. The element's own
  // type is left to the caller, which is why contact_row tests the phone for a string before
  // reading it.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(member);
  return it != object.end() && it->is_array() && !it->empty() ? &(*it)[0] : nullptr;
}

// The mobile number is read twice on purpose of display: without one, the row's own text stays
// empty while the details say "None".
PreviewItem contact_row(const nlohmann::json& c) {
  const auto* address = first_element(c, "emailAddresses");
  const auto* phone = first_element(c, "businessPhones");
  return {
      base::string_member_or(c, "id", ""),
      base::string_member_or(c, "displayName", "Unknown Contact"),
      address != nullptr ? base::string_member_or(*address, "address", "") : "",
      "",
      base::string_member_or(c, "mobilePhone", ""),
      "contact",
      nlohmann::json{{"Job Title", base::string_member_or(c, "jobTitle", "None")},
                     {"Company", base::string_member_or(c, "companyName", "None")},
                     {"Business Phone",
                      phone != nullptr && phone->is_string() ? phone->get<std::string>() : "None"},
                     {"Mobile Phone", base::string_member_or(c, "mobilePhone", "None")},
                     {"Department", base::string_member_or(c, "department", "None")}}};
}

// The text of the task and its due date are nested objects in Graph, so both are read by path; a
// task without a due date shows "Not Set".
PreviewItem task_row(const nlohmann::json& t) {
  return {base::string_member_or(t, "id", ""),
          base::string_member_or(t, "title", "Unnamed Task"),
          base::string_member_or(t, "status", "Not Started"),
          base::string_member_or(t, "createdDateTime", ""),
          text_at(t, {"body", "content"}).value_or(""),
          "check-square",
          nlohmann::json{{"Importance", base::string_member_or(t, "importance", "Normal")},
                         {"Due Date", text_at(t, {"dueDateTime", "dateTime"}).value_or("Not Set")},
                         {"Status", base::string_member_or(t, "status", "Unknown")}}};
}

PreviewItem rule_row(const nlohmann::json& r) {
  // Copies the member as JSON instead of turning it into text, so the details keep the structure
  // of the conditions and actions. An absent member gives a JSON null, and the presence test must
  // come first because `r` is const.
  const auto member = [&r](const char* name) {
    return r.is_object() && r.contains(name) ? r[name] : nlohmann::json();
  };
  return {base::string_member_or(r, "id", ""),
          base::string_member_or(r, "displayName", "Unnamed Rule"),
          "Sequence: " + std::to_string(count_or_zero(r, "sequence")),
          "",
          "Enabled: " + flag_text(r, "isEnabled"),
          "shield",
          nlohmann::json{{"Conditions", member("conditions")}, {"Actions", member("actions")}}};
}

PreviewItem category_row(const nlohmann::json& c) {
  return {base::string_member_or(c, "id", ""),
          base::string_member_or(c, "displayName", "Unnamed Category"),
          base::string_member_or(c, "color", "No Color"),
          "",
          "Category Tag",
          "tag",
          std::nullopt};
}

Result<PreviewPage> messages(const BranchCall& call) {
  const auto& folder = call.request.folder_id;
  // The folder shapes only the first page. A next link takes precedence over it, since the link
  // already names the collection it continues; the drive's `files` view has the opposite order.
  const auto first =
      folder
          ? call.graph("/me/mailFolders/" + net::encode_path_segment(*folder) + "/messages?$top=20")
          : call.graph("/me/messages?$top=20");
  auto url = next_or(call, first, call.graph(""));
  if (!url) return fail(std::move(url.error()));
  return me_listing_page(call, {*url, message_row, true});
}

// A view of one "/me" collection: the next link the page sent, or `first_path`.
template <RowOf Row, bool Paged>
Result<PreviewPage> me_collection(const BranchCall& call, const char* first_path) {
  // The first address is built even when a next link is used, and is then ignored. That lets
  // `tasks` pass an empty path when it knows a link is there.
  auto url = next_or(call, call.graph(first_path), call.graph(""));
  if (!url) return fail(std::move(url.error()));
  return me_listing_page(call, {*url, Row, Paged});
}

// The row function and the paging flag are fixed at compile time, so this view and the three after
// it differ only in those and in the path.
Result<PreviewPage> events(const BranchCall& call) {
  return me_collection<event_row, false>(call, "/me/events?$top=20");
}
Result<PreviewPage> contacts(const BranchCall& call) {
  return me_collection<contact_row, false>(call, "/me/contacts?$top=20");
}
Result<PreviewPage> rules(const BranchCall& call) {
  return me_collection<rule_row, true>(call, "/me/mailFolders/inbox/messageRules?$top=50");
}
Result<PreviewPage> categories(const BranchCall& call) {
  return me_collection<category_row, true>(call, "/me/outlook/masterCategories?$top=50");
}

// The tasks of the mailbox's default To Do list (the one Outlook shows as "Tasks").
Result<PreviewPage> tasks(const BranchCall& call) {
  // "/me" needs a signed-in user, so an application token gets an explanatory row before any
  // request is made.
  if (is_application_token(call.request.token)) return single_row(user_required_row());
  // A next link already leads into the right task list, so the search for the default list is
  // skipped.
  if (call.request.next_link) return me_collection<task_row, true>(call, "");
  // All lists are read, not just a first page, because the default one may stand anywhere among
  // them.
  auto lists =
      get_all(call.services, call.graph("/me/todo/lists"), call.request.token, {}, me_refusal);
  // A refusal that means a user must sign in becomes the same row as above. This test must precede
  // the general one, which would return it as an error.
  if (!lists && needs_delegated_sign_in(lists.error())) return single_row(user_required_row());
  if (!lists) return fail(std::move(lists.error()));
  for (const auto& list : *lists) {
    // The list is known by its fixed marker, not by its display name, which can differ by
    // language. The first match ends the search, so at most one list's tasks are requested.
    if (base::string_member_or(list, "wellknownListName", "") != "defaultList") continue;
    return me_listing_page(
        call, {call.graph("/me/todo/lists/" +
                          net::encode_path_segment(base::string_member_or(list, "id", "")) +
                          "/tasks?$top=20"),
               task_row, true});
  }
  // Reached when there are no lists or none carries the marker; a row says so where an empty page
  // would look like a list without tasks.
  return single_row(not_available_row("The mailbox has no default task list"));
}

Result<PreviewPage> journal(const BranchCall& call) {
  // The token is tested first, so an application token gets the same sign-in row here as in the
  // other mailbox views; `notes` keeps the same order.
  if (is_application_token(call.request.token)) return single_row(user_required_row());
  return single_row(not_available_row("Microsoft Graph has no well-known Journal folder"));
}

Result<PreviewPage> notes(const BranchCall& call) {
  if (is_application_token(call.request.token)) return single_row(user_required_row());
  return single_row(not_available_row("Microsoft Graph has no well-known Notes folder"));
}

Result<PreviewPage> settings(const BranchCall& call) {
  if (is_application_token(call.request.token)) return single_row(user_required_row());
  // The settings are one object and not a collection, so the answer is fetched and read here
  // instead of through me_listing_page.
  auto answer = get(call.services, call.graph("/me/mailboxSettings"), call.request.token);
  if (!answer) return fail(std::move(answer.error()));
  // Tested before the general status check, which would otherwise hide the need for a sign-in
  // behind "Settings Unavailable".
  if (refuses_application_token(*answer)) return single_row(user_required_row());
  // Any other unsuccessful status, such as 404, becomes a row, whereas a request that got no
  // answer was returned as an error above.
  if (!net::is_success(answer->status())) {
    return single_row({"error_settings", "Settings Unavailable", "N/A", "",
                       "Mailbox configuration details are not accessible for this specific "
                       "account profile.",
                       "alert-circle", std::nullopt});
  }
  auto body = answer->json();
  if (!body) return fail(std::move(body.error()));
  PreviewPage page;
  // A body that is valid JSON but not an object gives an empty page, and the member tests below
  // can rely on an object.
  if (!body->is_object()) return page;
  // Each setting adds its row only when the body has the member, so the page holds from none to
  // three rows in this fixed order. A missing status reads "Disabled" in the row but stays empty
  // in the details.
  if (body->contains("automaticRepliesSetting")) {
    const auto& replies = (*body)["automaticRepliesSetting"];
    page.items.push_back(
        {"auto_reply", "Automatic Replies", base::string_member_or(replies, "status", "Disabled"),
         "", base::string_member_or(replies, "internalReplyMessage", ""), "settings",
         nlohmann::json{
             {"External Message", base::string_member_or(replies, "externalReplyMessage", "")},
             {"Status", base::string_member_or(replies, "status", "")}}});
  }
  if (body->contains("timeZone")) {
    page.items.push_back({"timezone", "Time Zone", base::string_member_or(*body, "timeZone", "UTC"),
                          "", "Mailbox Timezone Configuration", "clock", std::nullopt});
  }
  if (body->contains("language")) {
    // The language is an object in Graph and its locale is the text shown; "en-US" stands in when
    // the object has none.
    page.items.push_back({"language", "Language",
                          text_at(*body, {"language", "locale"}).value_or("en-US"), "",
                          "Mailbox Language Configuration", "globe", std::nullopt});
  }
  return page;
}

// Ties each view name to its function. A name listed here must match what the page sends, and the
// functions must be declared above the table.
constexpr std::array k_views{
    PreviewView{"mail", messages},     PreviewView{"calendar", events},
    PreviewView{"contacts", contacts}, PreviewView{"tasks", tasks},
    PreviewView{"rules", rules},       PreviewView{"notes", notes},
    PreviewView{"journal", journal},   PreviewView{"categories", categories},
    PreviewView{"settings", settings},
};

}  // namespace

// The messages serve both as the default and as the view "mail".
KeyPreview mailboxes_preview() { return {messages, k_views}; }

}  // namespace halvora::preview
