// Mail folders, messages, attachments, attachment upload sessions and message delta of the users'
// mailboxes, with the rules of the real service that a lenient fake would hide: a second folder
// of one name under one parent is refused (409 ErrorFolderExists); a message created by POST is
// an unsent draft dated now unless its creation carries the MAPI flags and times; read-only and
// unknown members of a body are refused; hasAttachments ignores inline attachments; attachment
// sizes count more than the content; upload sessions take at least 3 MiB, ranges of at most
// 4 MiB, answer 200 until the last range and end with 201 and a Location header; a message delta
// takes no $filter but "receivedDateTime ge|gt {time}", and then lists at most 5,000 messages.
#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <regex>
#include <string_view>

#include "extended_properties.hpp"
#include "fake_cloud.hpp"
#include "halvora/base/ascii.hpp"
#include "halvora/base/base64.hpp"
#include "halvora/base/time_text.hpp"
#include "halvora/base/unicode_text.hpp"
#include "mail_store.hpp"
#include "routes.hpp"
#include "user_store.hpp"

namespace halvora::fake {

namespace {

// Both size limits are inclusive and apply to the declared size: 3,145,728 bytes is accepted and
// 3,145,727 refused.
constexpr std::uint64_t k_min_session_size = 3ull * 1024 * 1024;
constexpr std::uint64_t k_max_session_size = 150ull * 1024 * 1024;
// The largest single range, 4,194,304 bytes; a 10 MiB file therefore needs at least three ranges.
constexpr std::uint64_t k_max_session_range = 4ull * 1024 * 1024;
constexpr std::size_t k_default_page_size = 10;
// list_messages refuses a larger $top with an error instead of cutting it down.
constexpr std::size_t k_max_page_size = 1000;

// MAPI message flags (PR_MESSAGE_FLAGS) and the extended properties that carry them and the times.
constexpr int k_flag_read = 0x1;
// Also the value create_message assumes when a creation carries no flags, which is what makes such
// a message a draft.
constexpr int k_flag_unsent = 0x8;
// These are matched without regard to case when a body is read, so "integer 0x0e07" is checked
// like the spelling here.
constexpr std::string_view k_flags_property = "Integer 0x0E07";
constexpr std::string_view k_delivery_property = "SystemTime 0x0E06";
constexpr std::string_view k_submit_property = "SystemTime 0x0039";

// A message's members: those of its content that a create may give and a listing may select,
// those that the service sets, and those that a create may give but a listing expands instead.
constexpr std::array<std::string_view, 16> k_content_members = {"subject",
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
// Names listed here are refused in a body and accepted in $select. A client that wants its own
// receivedDateTime or sentDateTime must send the MAPI times instead.
constexpr std::array<std::string_view, 14> k_service_members = {"id",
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
                                                                "sentDateTime"};
constexpr std::array<std::string_view, 4> k_create_only_members = {
    "internetMessageHeaders", "singleValueExtendedProperties", "multiValueExtendedProperties",
    "attachments"};

// Concatenates at compile time, so the derived lists below cannot drift from their sources.
// Duplicates are not removed; the 16 content names and 4 create-only names give 20 writable ones.
template <std::size_t n, std::size_t m>
constexpr std::array<std::string_view, n + m> join(const std::array<std::string_view, n>& first,
                                                   const std::array<std::string_view, m>& second) {
  std::array<std::string_view, n + m> out{};
  std::ranges::copy(first, out.begin());
  std::ranges::copy(second, out.begin() + n);
  return out;
}

constexpr auto k_writable_members = join(k_content_members, k_create_only_members);
constexpr auto k_read_only_members =
    join(k_service_members, std::array<std::string_view, 2>{"@odata.etag", "@odata.context"});
// Leaves out the create-only members, so "$select=attachments" is refused as an unknown property.
constexpr auto k_selectable_members = join(k_service_members, k_content_members);
// Members that the service keeps only while a message is a draft.
constexpr std::array<std::string_view, 9> k_draft_only_members = {
    "subject",      "body",          "from",    "sender",           "toRecipients",
    "ccRecipients", "bccRecipients", "replyTo", "internetMessageId"};
// The names common to attachments of each type. id, size and lastModifiedDateTime are among them,
// so parse_attachment has to refuse those three before it consults this list.
constexpr std::array<std::string_view, 6> k_attachment_members = {
    "id", "name", "contentType", "size", "isInline", "lastModifiedDateTime"};
// Accepted in the body of a file attachment only, and selectable only behind the type cast.
constexpr std::array<std::string_view, 3> k_file_members = {"contentId", "contentBytes",
                                                            "contentLocation"};
// Must match the members that folder_json writes: a name missing here cannot be selected, and an
// extra one would be accepted but never shown.
constexpr std::array<std::string_view, 7> k_folder_members = {"id",
                                                              "displayName",
                                                              "parentFolderId",
                                                              "childFolderCount",
                                                              "unreadItemCount",
                                                              "totalItemCount",
                                                              "isHidden"};
constexpr std::string_view k_file_cast = "microsoft.graph.fileAttachment/";

// The comparison is exact and case-sensitive, so "Subject" is an unknown member.
template <std::size_t n>
bool contains(const std::array<std::string_view, n>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// Gives "" when the value is no object, the member is absent or it is no string, so callers cover
// all three cases with one empty() test.
std::string text_of(const nlohmann::json& object, const char* name) {
  const auto it = object.is_object() ? object.find(name) : object.end();
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts; an absent member, null or the string "true" gives false.
bool flag_of(const nlohmann::json& object, const char* name) {
  const auto it = object.is_object() ? object.find(name) : object.end();
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The common answer for an unknown folder, message or attachment, and for a message that exists in
// another folder than the path says.
void not_found(Call& call) {
  call.reply_error(404, "ErrorItemNotFound", "The specified object was not found in the store.");
}

// Drops empty pieces: "a,,b," gives "a" and "b". For delta tokens this means that "3..17" has two
// pieces, not three, so the piece count alone does not show which one was missing.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// Takes digits alone: "", "-1", "+5", "12x" and values above 64 bits give nullopt. from_chars
// stops at the first other character without an error, hence the test that it reached the end.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Expects the literal without its outer quotes and folds each doubled quote: "O''Brien" becomes
// "O'Brien".
std::string unquote(const std::string& literal) {
  std::string text;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    text.push_back(literal[i]);
    if (literal[i] == '\'' && i + 1 < literal.size() && literal[i + 1] == '\'') ++i;
  }
  return text;
}

// The members that `select` names, with "id" and "@odata.type" always; the selectable names are
// `plain` and, after the type cast "microsoft.graph.fileAttachment/", `cast` (file attachments).
template <std::size_t n, std::size_t m>
std::optional<Refusal> apply_select(nlohmann::json& object, const std::string& select,
                                    const std::array<std::string_view, n>& plain,
                                    const std::array<std::string_view, m>& cast,
                                    std::string_view type) {
  // Without $select the object stays whole. Otherwise the chosen members are gathered in a new
  // object that replaces the old one at the end, so a refusal leaves `object` unchanged.
  if (select.empty()) return std::nullopt;
  auto kept = nlohmann::json::object();
  for (const auto* always : {"id", "@odata.type"}) {
    if (object.contains(always)) kept[always] = object[always];
  }
  for (auto name : split(select, ',')) {
    // The cast is required for these names: "microsoft.graph.fileAttachment/contentBytes" is
    // accepted, bare "contentBytes" falls to the plain list. The member appears in the result
    // without the cast.
    if (name.starts_with(k_file_cast) && contains(cast, name.substr(k_file_cast.size()))) {
      name = name.substr(k_file_cast.size());
    } else if (!contains(plain, name)) {
      return Refusal{
          400, "RequestBroker--ParseUri",
          "Could not find a property named '" + name + "' on type '" + std::string(type) + "'."};
    }
    // A valid name that the object does not have is left out silently; only unknown names are
    // refused.
    if (object.contains(name)) kept[name] = object[name];
  }
  object = std::move(kept);
  return std::nullopt;
}

// The message as a listing shows it: $select and the expanded extended property applied.
std::optional<Refusal> render_message(const MailMessage& message, const Call& call,
                                      nlohmann::json& out) {
  // `out` is filled before anything is checked, so a caller must discard it when a refusal comes
  // back.
  out = message.to_json();
  constexpr std::array<std::string_view, 0> no_cast{};
  // $select runs before the extended properties are added; in the other order it would drop them,
  // as they are not selectable names.
  if (auto refused = apply_select(out, call.query("$select"), k_selectable_members, no_cast,
                                  "microsoft.graph.message")) {
    return refused;
  }
  return expand_extended_properties(call, message.extended, out);
}

// The counts are computed from the store on each call, so there is no counter to keep up to date.
// A message without isRead counts as unread.
nlohmann::json folder_json(MailStore& store, const MailFolderRecord& folder) {
  const auto messages = store.messages_in(folder.id);
  const auto unread = std::ranges::count_if(
      messages, [](const MailMessage* message) { return !flag_of(message->properties, "isRead"); });
  return {{"id", folder.id},
          {"displayName", folder.display_name},
          {"parentFolderId", folder.parent_id},
          {"childFolderCount", store.children(folder.user_id, folder.id).size()},
          {"unreadItemCount", unread},
          {"totalItemCount", messages.size()},
          {"isHidden", false}};
}

// GET .../mailFolders or .../childFolders, with "$filter=displayName eq '...'".
void list_folders(FakeCloud& cloud, Call& call, const std::string& parent_id) {
  auto& store = call.tenant().state<MailStore>();
  auto folders = store.children(call.param(1), parent_id);
  if (const auto filter = call.query("$filter"); !filter.empty()) {
    // Accepts one equality and nothing around it. Inside the quotes a single quote has to be
    // doubled, so the literal cannot end early.
    static const std::regex pattern(R"(^displayName eq '((?:[^']|'')*)'$)");
    std::smatch match;
    if (!std::regex_match(filter, match, pattern)) {
      call.reply_error(400, "ErrorInvalidUrlQueryFilter", "The $filter is not supported.");
      return;
    }
    // Names are compared in lower case, as create_folder does, so a client that was told the
    // folder exists can find it by the same name.
    const auto name = base::unicode_lower(unquote(match[1].str()));
    std::erase_if(folders, [&name](const MailFolderRecord* folder) {
      return base::unicode_lower(folder->display_name) != name;
    });
  }
  std::vector<nlohmann::json> items;
  // Each folder is rendered before the page is cut, so a bad $select is refused whichever page is
  // asked for. When no folder is left to render, $select is not looked at.
  for (const auto* folder : folders) {
    auto json = folder_json(store, *folder);
    constexpr std::array<std::string_view, 0> no_cast{};
    if (auto refused = apply_select(json, call.query("$select"), k_folder_members, no_cast,
                                    "microsoft.graph.mailFolder"))
      return refuse(call, *refused);
    items.push_back(std::move(json));
  }
  call.reply_json(200, cloud.page_of(call, items, k_default_page_size));
}

// POST .../mailFolders or .../childFolders: one name once under one parent.
void create_folder(Call& call, const std::string& parent_id) {
  auto& store = call.tenant().state<MailStore>();
  const auto body = call.json_body();
  if (!body.is_object()) {
    call.reply_error(400, "RequestBodyRead", "The request body is not a JSON object.");
    return;
  }
  // Names are checked before the value of displayName, so an unknown member is reported even when
  // the name is missing too.
  for (const auto& [name, value] : body.items()) {
    if (name != "displayName" && name != "isHidden") {
      call.reply_error(400, "RequestBodyRead",
                       "The property '" + name +
                           "' does not exist on type "
                           "'microsoft.graph.mailFolder'.");
      return;
    }
  }
  // Missing, empty and non-string names all come out as "" and share one refusal.
  const auto name = text_of(body, "displayName");
  if (name.empty()) {
    call.reply_error(400, "ErrorInvalidRequest", "The folder needs a displayName.");
    return;
  }
  // Only folders under the same parent are compared, without regard to case: "Reports" blocks
  // "reports" here but not under another folder.
  for (const auto* sibling : store.children(call.param(1), parent_id)) {
    if (base::unicode_lower(sibling->display_name) == base::unicode_lower(name)) {
      call.reply_error(409, "ErrorFolderExists",
                       "A folder with the specified name already exists.");
      return;
    }
  }
  // The answer is built from the stored record, so it has the same form as a later GET of the
  // folder.
  const auto id = store.add_folder(call.param(1), parent_id, name);
  call.reply_json(201, folder_json(store, *store.folder(id)));
}

// The folder named by the path (an id or a well-known name) of the path's user.
const MailFolderRecord* path_folder(Call& call) {
  // Capture 1 of the route is the user and capture 2 the folder. The result is null when the name
  // does not resolve; callers answer that with not_found.
  auto& store = call.tenant().state<MailStore>();
  const auto id = store.resolve_folder(call.param(1), call.param(2));
  return id ? store.folder(*id) : nullptr;
}

// The message named by the path, in the path's folder.
MailMessage* path_message(Call& call) {
  const auto* folder = path_folder(call);
  if (folder == nullptr) return nullptr;
  auto* message = call.tenant().state<MailStore>().message(call.param(3));
  // The message is looked up by its id alone, so this comparison is what ties it to the path's
  // folder and, through path_folder, to the path's user. A message addressed through the wrong
  // folder counts as absent.
  return message != nullptr && message->folder_id == folder->id ? message : nullptr;
}

// Members of a message body that no client may send, or that a sent message keeps.
std::optional<Refusal> refused_member(const nlohmann::json& body, bool is_draft) {
  // Callers rely on this test: once refused_member passes, they call find and items on the body as
  // an object.
  if (!body.is_object()) return Refusal{400, "RequestBodyRead", "The body is not a JSON object."};
  for (const auto& [name, value] : body.items()) {
    if (name == "@odata.type") continue;
    // Precedes the unknown-name test, because read-only names are not in the writable list and
    // would otherwise be reported as not existing.
    if (contains(k_read_only_members, name)) {
      return Refusal{400, "ErrorInvalidProperty",
                     "The property '" + name + "' is read-only and cannot be set."};
    }
    if (!contains(k_writable_members, name)) {
      return Refusal{
          400, "RequestBodyRead",
          "The property '" + name + "' does not exist on type 'microsoft.graph.message'."};
    }
    // On a sent message isRead, categories, flag and importance can still change, while subject,
    // body and the address members cannot. Creation passes is_draft as true, so it never gets this
    // refusal.
    if (!is_draft && contains(k_draft_only_members, name)) {
      return Refusal{400, "ErrorInvalidPropertyUpdateSentMessage",
                     "Update is not allowed for property '" + name + "' on a sent message."};
    }
  }
  return std::nullopt;
}

// Checks the form, not the calendar. The form matters because filters compare these times as text:
// with the same width and a final Z, text order is time order.
bool is_date_time(const std::string& text) {
  static const std::regex pattern(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$)");
  return std::regex_match(text, pattern);
}

// "singleValueExtendedProperties" of a body into the message; the flags and times must be values
// of their types.
std::optional<Refusal> read_extended(const nlohmann::json& body, MailMessage& message) {
  // Everything is read into a separate map and checked first, so a refusal leaves the message's
  // properties as they were.
  ExtendedProperties read;
  if (auto refused = read_extended_properties(body, read)) return refused;
  for (const auto& [id, value] : read) {
    const bool is_time = base::equals_ignoring_case(id, k_delivery_property) ||
                         base::equals_ignoring_case(id, k_submit_property);
    // create_message depends on this: it dereferences number() of the flags without a test, which
    // holds because flags that do not parse are refused here.
    if ((is_time && !is_date_time(value)) ||
        (base::equals_ignoring_case(id, k_flags_property) && !number(value))) {
      return Refusal{400, "ErrorInvalidExtendedPropertyValue",
                     "The value of the extended property '" + id + "' is not valid."};
    }
  }
  // merge takes only ids that `read` lacks, so new values win and untouched ones survive: stored
  // A=1, B=2 with a new B=3 gives A=1, B=3.
  read.merge(message.extended);
  message.extended = std::move(read);
  return std::nullopt;
}

// Declared ahead of its definition because create_message parses the attachments inside a message
// body.
std::optional<Refusal> parse_attachment(const nlohmann::json& body, MailAttachment& out);

// POST .../messages: a draft dated now unless the MAPI flags and times say otherwise.
void create_message(FakeCloud& cloud, Call& call) {
  // All parsing and refusing happens before the store is touched, so a refused creation leaves no
  // half-made message behind.
  const auto* folder = path_folder(call);
  if (folder == nullptr) return not_found(call);
  const auto body = call.json_body();
  // Passes true for the draft state, because a creation may set the subject, body and addresses
  // even when its flags make the message a sent one.
  if (auto refused = refused_member(body, true)) return refuse(call, *refused);
  // A temporary holder for the extended properties, since the stored message does not exist yet.
  MailMessage draft;
  if (auto refused = read_extended(body, draft)) return refuse(call, *refused);
  std::vector<MailAttachment> attachments;
  if (const auto listed = body.find("attachments"); listed != body.end()) {
    for (const auto& attachment : listed->is_array() ? *listed : nlohmann::json::array()) {
      if (auto refused = parse_attachment(attachment, attachments.emplace_back()))
        return refuse(call, *refused);
    }
  }
  auto properties = body;
  // These were read from the body separately, so they are taken out of the copy that becomes the
  // message's plain properties.
  for (const auto* member :
       {"singleValueExtendedProperties", "multiValueExtendedProperties", "attachments"}) {
    properties.erase(member);
  }
  const auto now = base::format_utc(cloud.clock().system_now(), "%Y-%m-%dT%H:%M:%SZ");
  const auto flags = extended_value(draft.extended, k_flags_property);
  // Flags "1" give a sent, read message and "8" an unread draft; with "9" it is a draft that is
  // read. Without flags the value is 8, so the message is a draft.
  const auto flag_bits = flags ? static_cast<int>(*number(*flags)) : k_flag_unsent;
  properties["isDraft"] = (flag_bits & k_flag_unsent) != 0;
  // Flags override an isRead in the body. Without flags the body's isRead stands, and without
  // either the message counts as read, as the next line sets.
  if (flags) properties["isRead"] = (flag_bits & k_flag_read) != 0;
  if (!properties.contains("isRead")) properties["isRead"] = true;
  // Both times fall back to the same `now` as the creation time. A body cannot set them directly,
  // because refused_member has turned such names away.
  properties["receivedDateTime"] =
      extended_value(draft.extended, k_delivery_property).value_or(now);
  properties["sentDateTime"] = extended_value(draft.extended, k_submit_property).value_or(now);
  properties["createdDateTime"] = now;

  auto& store = call.tenant().state<MailStore>();
  auto& message = store.add_message(call.param(1), folder->id, std::move(properties));
  message.extended = std::move(draft.extended);
  // Attachments can be added only now, as the store needs the message they belong to. The answer
  // is rendered after them.
  for (auto& attachment : attachments) store.add_attachment(message, std::move(attachment));
  call.reply_json(201, message.to_json());
}

// PATCH .../messages/{id}
void update_message(Call& call) {
  auto* message = path_message(call);
  if (message == nullptr) return not_found(call);
  const auto body = call.json_body();
  // Whether the message is a draft is read from its stored state, so the body has no say in which
  // members it may change.
  if (auto refused = refused_member(body, flag_of(message->properties, "isDraft")))
    return refuse(call, *refused);
  // The last check, and the first step that may alter the message; a refusal up to here leaves it
  // unchanged.
  if (auto refused = read_extended(body, *message)) return refuse(call, *refused);
  for (const auto& [name, value] : body.items()) {
    if (name != "singleValueExtendedProperties" && name != "attachments") {
      // Replaces the member as a whole: a PATCH with one toRecipients entry leaves exactly that
      // one, without merging into the old list.
      message->properties[name] = value;
    }
  }
  // Stands between the writes and the answer, so whatever it changes on the message is in the
  // reply.
  call.tenant().state<MailStore>().touch(*message);
  call.reply_json(200, message->to_json());
}

// GET .../messages, with $select, $expand of one extended property, $top and a
// receivedDateTime window in $filter; newest first, 10 to a page unless $top says more.
// Answers a listing of `messages` with its $filter, $top, $select and $count.
void list_messages(FakeCloud& cloud, Call& call, std::vector<const MailMessage*> messages) {
  // `messages` is the function's own copy, so the filter can erase from it; only pointers are
  // removed, not stored messages.
  if (const auto filter = call.query("$filter"); !filter.empty()) {
    static const std::regex condition(R"(^receivedDateTime (ge|gt|le|lt) (\S+)$)");
    static const std::regex conjunction(" and ");
    // Index -1 walks the text between the separators. "receivedDateTime ge A and receivedDateTime
    // lt B" gives two conditions, and each erases what lies outside it, so the result is their
    // overlap. An "or" makes a piece fail the pattern.
    for (std::sregex_token_iterator it(filter.begin(), filter.end(), conjunction, -1), end;
         it != end; ++it) {
      const std::string text = *it;
      std::smatch match;
      if (!std::regex_match(text, match, condition) || !is_date_time(match[2].str())) {
        call.reply_error(400, "ErrorInvalidUrlQueryFilter", "The $filter is not supported.");
        return;
      }
      const auto op = match[1].str();
      const auto bound = match[2].str();
      std::erase_if(messages, [&](const MailMessage* message) {
        // A message without the member compares as "", which sorts before any bound: it fails ge
        // and gt but passes le and lt.
        const auto received = message->properties.value("receivedDateTime", "");
        const bool inside = op == "ge"   ? received >= bound
                            : op == "gt" ? received > bound
                            : op == "le" ? received <= bound
                                         : received < bound;
        return !inside;
      });
    }
  }
  if (const auto top = number(call.query("$top")); top && *top > k_max_page_size) {
    call.reply_error(400, "ErrorInvalidUrlQuery", "$top may be at most 1000.");
    return;
  }
  // The page callback can only return JSON, so a refusal found while rendering is carried out
  // through this variable and answered after the page is built.
  std::optional<Refusal> refused;
  auto page = cloud.page_of(
      call, messages.size(),
      [&](std::size_t i) {
        nlohmann::json json;
        if (auto refusal = render_message(*messages[i], call, json)) refused = refusal;
        return json;
      },
      k_default_page_size);
  if (refused) return refuse(call, *refused);
  // Counts the messages left after $filter, not those on this page.
  if (call.query("$count") == "true") page["@odata.count"] = messages.size();
  call.reply_json(200, page);
}

// The one $filter that a message delta takes: "receivedDateTime ge {time}" or "... gt {time}";
// anything else is refused. Gives the test of a message's receipt time (all pass without one).
std::optional<std::function<bool(const std::string&)>> delta_filter(Call& call) {
  // An empty optional means that the error has already been answered, so the caller just returns.
  const auto filter = call.query("$filter");
  if (filter.empty()) return [](const std::string&) { return true; };
  static const std::regex condition(R"(^receivedDateTime (ge|gt) (\S+)$)");
  std::smatch match;
  if (!std::regex_match(filter, match, condition) || !is_date_time(match[2].str())) {
    call.reply_error(400, "ErrorInvalidUrlQueryFilter",
                     "The $filter is not supported on a delta query.");
    return std::nullopt;
  }
  const bool inclusive = match[1].str() == "ge";
  // The bound is captured as its own string because the filter text and the match end with this
  // function.
  return [inclusive, bound = match[2].str()](const std::string& received) {
    return inclusive ? received >= bound : received > bound;
  };
}

// GET .../messages/delta: the whole folder first, then what changed since the delta link, with
// "@removed" for messages deleted since. Links of an older generation have expired (410). With a
// $filter on the receipt time, only messages received since are listed, and the first round
// lists at most the store's filtered_delta_limit of them, the most recently received.
void message_delta(FakeCloud& cloud, Call& call) {
  const auto* folder = path_folder(call);
  if (folder == nullptr) return not_found(call);
  const auto received_inside = delta_filter(call);
  if (!received_inside) return;
  auto& store = call.tenant().state<MailStore>();
  // The first part of each token. When the store's number changes, links given out earlier no
  // longer match and are answered with 410.
  const auto generation = store.delta_generation();
  // A round covers changes numbered above `since` up to and including `until`. A `since` of 0
  // means the first round. `until` is fixed by the round's first request and travels in the page
  // links, so changes numbered above it wait for the next round.
  std::uint64_t since = 0;
  std::uint64_t until = store.change_count();
  std::uint64_t offset = 0;
  const auto expired = [&call] {
    call.reply_error(410, "SyncStateNotFound",
                     "The sync state is not valid any more; start again without a token.");
  };
  if (const auto token = call.query("$deltatoken"); !token.empty()) {
    const auto parts = split(token, '.');
    // "3.17" means generation 3, seen up to change 17. A first part that is no number gives
    // nullopt, which also differs from the generation, so malformed and outdated tokens get the
    // same 410.
    if (parts.size() != 2 || number(parts[0]) != generation || !number(parts[1])) return expired();
    since = *number(parts[1]);
  } else if (const auto skip = call.query("$skiptoken"); !skip.empty()) {
    const auto parts = split(skip, '.');
    if (parts.size() != 4 || number(parts[0]) != generation || !number(parts[1]) ||
        !number(parts[2]) || !number(parts[3])) {
      return expired();
    }
    since = *number(parts[1]);
    until = *number(parts[2]);
    offset = *number(parts[3]);
  }
  // Either `message` or `removed` is set and the other is null; `changed` is copied from it so
  // that both kinds sort together.
  struct Change {
    std::uint64_t changed;
    const MailMessage* message;
    const RemovedMessage* removed;
  };
  std::vector<Change> changes;
  std::size_t listed = 0;  // newest received first, as messages_in gives them
  for (const auto* message : store.messages_in(folder->id)) {
    // Runs before the limit below, so messages outside the $filter do not use up the limit.
    if (!(*received_inside)(message->properties.value("receivedDateTime", ""))) continue;
    // The order of the tests matters: `listed` grows only in a first round with a $filter. With a
    // limit of 5,000 the 5,001st matching message is skipped, and so are the older ones after it.
    if (since == 0 && !call.query("$filter").empty() && listed++ >= store.filtered_delta_limit()) {
      continue;
    }
    if (message->changed > since && message->changed <= until) {
      changes.push_back({message->changed, message, nullptr});
    }
  }
  // A first round reports no deletions, as the client has nothing to delete yet. Removed messages
  // are matched by folder and window alone.
  if (since > 0) {
    for (const auto& removed : store.removed()) {
      if (removed.folder_id == folder->id && removed.changed > since && removed.changed <= until) {
        changes.push_back({removed.changed, nullptr, &removed});
      }
    }
  }
  // Sorting by change number gives the pages an order that does not depend on the receipt time, so
  // the offset in a page link points into the same list.
  std::ranges::sort(changes, {}, &Change::changed);

  std::size_t page_size = k_default_page_size;
  const auto prefer = call.request().get_header_value("Prefer");
  if (const auto at = prefer.find("odata.maxpagesize="); at != std::string::npos) {
    // 18 is the length of "odata.maxpagesize=". When the digits run to the end of the header the
    // computed length is huge and substr cuts it at the end. A missing or zero size keeps the
    // default of 10.
    const auto digits =
        prefer.substr(at + 18, prefer.find_first_not_of("0123456789", at + 18) - (at + 18));
    if (const auto size = number(digits); size && *size > 0) page_size = *size;
  }
  auto value = nlohmann::json::array();
  for (auto i = offset; i < changes.size() && i < offset + page_size; ++i) {
    if (changes[i].removed != nullptr) {
      // A deleted message has no content left to render, so $select does not apply to this entry.
      value.push_back({{"@odata.type", "#microsoft.graph.message"},
                       {"id", changes[i].removed->id},
                       {"@removed", {{"reason", "deleted"}}}});
      continue;
    }
    nlohmann::json json;
    if (auto refused = render_message(*changes[i].message, call, json))
      return refuse(call, *refused);
    value.push_back(std::move(json));
  }
  nlohmann::json page = {{"value", std::move(value)}};
  // Holds the first three parts of a page token and ends with a dot, ready for the offset to
  // follow.
  const auto state =
      std::to_string(generation) + "." + std::to_string(since) + "." + std::to_string(until) + ".";
  // A page carries one link, never both. With 25 changes and pages of 10, offsets 0 and 10 give a
  // next link; at 20 the sum 30 is not below 25, so that page ends the round.
  if (offset + page_size < changes.size()) {
    page["@odata.nextLink"] = cloud.link_to(call, {"$skiptoken", "$deltatoken"}, "$skiptoken",
                                            state + std::to_string(offset + page_size));
  } else {
    // The next round starts where this one ended: `until` becomes its `since`, and the current
    // `since` is dropped.
    page["@odata.deltaLink"] =
        cloud.link_to(call, {"$skiptoken", "$deltatoken"}, "$deltatoken",
                      std::to_string(generation) + "." + std::to_string(until));
  }
  call.reply_json(200, page);
}

// A JSON body describing a new attachment.
std::optional<Refusal> parse_attachment(const nlohmann::json& body, MailAttachment& out) {
  if (!body.is_object()) return Refusal{400, "RequestBodyRead", "The body is not a JSON object."};
  auto type = text_of(body, "@odata.type");
  // Makes "microsoft.graph.fileAttachment" and "#microsoft.graph.fileAttachment" equal for the
  // tests below. A missing type becomes "#", which matches neither kind and is refused in the end.
  if (!type.starts_with('#')) type.insert(0, "#");
  for (const auto& [name, value] : body.items()) {
    if (name == "id" || name == "size" || name == "lastModifiedDateTime") {
      return Refusal{400, "ErrorInvalidProperty",
                     "The property '" + name + "' is read-only and cannot be set."};
    }
    // What is allowed depends on the type: contentBytes is unknown on an item attachment, and
    // "item" is unknown on a file.
    const bool known =
        name == "@odata.type" || contains(k_attachment_members, name) ||
        (type == "#microsoft.graph.fileAttachment" && contains(k_file_members, name)) ||
        (type == "#microsoft.graph.itemAttachment" && name == "item");
    if (!known) {
      return Refusal{
          400, "RequestBodyRead",
          "The property '" + name + "' does not exist on type '" + type.substr(1) + "'."};
    }
  }
  // `out` is filled before the type-specific checks, so on a refusal it holds partial data that
  // callers must not store.
  out.name = text_of(body, "name");
  out.content_type = text_of(body, "contentType");
  out.content_id = text_of(body, "contentId");
  out.is_inline = flag_of(body, "isInline");
  if (type == "#microsoft.graph.fileAttachment") {
    const auto content = body.find("contentBytes");
    // Missing content, content that is no string and text that does not decode all end as nullopt
    // and share the refusal below.
    const auto bytes = content != body.end() && content->is_string()
                           ? base::base64_decode(content->get<std::string>())
                           : std::nullopt;
    if (out.name.empty() || !bytes) {
      return Refusal{400, "ErrorInvalidRequest",
                     "A file attachment needs a name and contentBytes."};
    }
    out.kind = MailAttachment::Kind::file;
    out.content = Blob::bytes(*bytes);
    return std::nullopt;
  }
  if (type == "#microsoft.graph.itemAttachment") {
    const auto item = body.find("item");
    if (item == body.end() || !item->is_object() || !item->contains("@odata.type")) {
      return Refusal{400, "ErrorInvalidRequest", "An item attachment needs an item with its type."};
    }
    // Tests the item's own members, not those nested deeper, so an attached message cannot claim
    // an id or a receivedDateTime.
    for (const auto& [name, value] : item->items()) {
      if (contains(k_read_only_members, name) && name != "@odata.type") {
        return Refusal{400, "ErrorInvalidProperty",
                       "The property '" + name + "' is read-only and cannot be set."};
      }
    }
    out.kind = MailAttachment::Kind::item;
    out.item = *item;
    return std::nullopt;
  }
  return Refusal{400, "ErrorInvalidRequest",
                 "Attachments of the type '" + type + "' cannot be created here."};
}

// The attachment as a listing or a GET shows it: a file with its content unless $select
// leaves it out; an attached item only with $expand=microsoft.graph.itemAttachment/item.
std::optional<Refusal> render_attachment(const MailAttachment& attachment, const Call& call,
                                         nlohmann::json& out) {
  out = attachment.metadata();
  // Content that is not readable is left out, and the attachment is shown by its metadata alone.
  if (attachment.kind == MailAttachment::Kind::file && attachment.content &&
      attachment.content->readable()) {
    std::string bytes;
    attachment.content->read(0, static_cast<std::size_t>(attachment.content->size()), bytes);
    out["contentBytes"] = base::base64_encode(bytes);
  }
  const auto expand = call.query("$expand");
  if (!expand.empty()) {
    // Takes this one expansion, spelled exactly. On a file attachment it is accepted and adds
    // nothing, so a listing of mixed attachments can use it.
    if (expand != "microsoft.graph.itemAttachment/item") {
      return Refusal{400, "ErrorInvalidUrlQuery",
                     "The $expand of '" + expand + "' is not supported."};
    }
    if (attachment.kind == MailAttachment::Kind::item) out["item"] = attachment.item;
  }
  const bool is_file = attachment.kind == MailAttachment::Kind::file;
  auto select = call.query("$select");
  if (select.empty()) return std::nullopt;
  // Adds the expanded item to the selection, because apply_select would otherwise drop what
  // $expand has just put in.
  if (out.contains("item")) select += ",item";
  constexpr std::array<std::string_view, 7> plain_with_item = {
      "id", "name", "contentType", "size", "isInline", "lastModifiedDateTime", "item"};
  constexpr std::array<std::string_view, 0> no_cast{};
  // Selecting file members through the cast is accepted for file attachments; for other kinds the
  // cast list is empty.
  return is_file
             ? apply_select(out, select, plain_with_item, k_file_members,
                            "microsoft.graph.attachment")
             : apply_select(out, select, plain_with_item, no_cast, "microsoft.graph.attachment");
}

// Goes through path_message, so the attachment must belong to the message, folder and user of the
// path. The pointer leads into the message itself, not to a copy.
MailAttachment* path_attachment(Call& call) {
  auto* message = path_message(call);
  if (message == nullptr) return nullptr;
  for (auto& attachment : message->attachments) {
    if (attachment.id == call.param(4)) return &attachment;
  }
  return nullptr;
}

void list_attachments(FakeCloud& cloud, Call& call) {
  const auto* message = path_message(call);
  if (message == nullptr) return not_found(call);
  std::vector<nlohmann::json> items;
  for (const auto& attachment : message->attachments) {
    // Renders into the new list element directly. One refusal ends the whole listing, and nothing
    // of it has been sent by then.
    if (auto refused = render_attachment(attachment, call, items.emplace_back()))
      return refuse(call, *refused);
  }
  call.reply_json(200, cloud.page_of(call, items));
}

void get_attachment(Call& call) {
  const auto* attachment = path_attachment(call);
  if (attachment == nullptr) return not_found(call);
  nlohmann::json json;
  if (auto refused = render_attachment(*attachment, call, json)) return refuse(call, *refused);
  call.reply_json(200, json);
}

// GET .../attachments/{id}/$value: the raw content, streamed, with its length.
void attachment_content(Call& call) {
  const auto* attachment = path_attachment(call);
  if (attachment == nullptr || attachment->kind != MailAttachment::Kind::file ||
      !attachment->content || !attachment->content->readable())
    return not_found(call);
  // A copy of the blob, because the content provider below runs after this handler has returned
  // and must not depend on the attachment still being there.
  const auto blob = *attachment->content;
  const auto type = attachment->content_type.empty() ? std::string("application/octet-stream")
                                                     : attachment->content_type;
  // With no bytes there is nothing for a provider to deliver, so an empty body is set directly.
  if (blob.size() == 0) {
    call.response().status = 200;
    call.response().set_content("", type);
    return;
  }
  call.response().status = 200;
  call.response().set_content_provider(
      static_cast<std::size_t>(blob.size()), type,
      [blob](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::string piece;
        // Hands out at most 64 KiB per call, and httplib calls again with a higher offset until
        // the length is reached: 150,000 bytes go out as 65,536, 65,536 and 18,928. A false from
        // the sink ends the transfer.
        blob.read(offset, std::min<std::size_t>(length, 64 * 1024), piece);
        return sink.write(piece.data(), piece.size());
      });
}

void add_attachment(Call& call) {
  auto* message = path_message(call);
  if (message == nullptr) return not_found(call);
  MailAttachment attachment;
  if (auto refused = parse_attachment(call.json_body(), attachment)) return refuse(call, *refused);
  auto& added = call.tenant().state<MailStore>().add_attachment(*message, std::move(attachment));
  // Answers with the metadata and without render_attachment, so the content just sent is not read
  // back and encoded.
  call.reply_json(201, added.metadata());
}

// POST .../attachments/createUploadSession: a file of 3 MiB to 150 MiB, whose ranges go to the
// upload host; the finished upload becomes an attachment of the message.
void create_attachment_session(FakeCloud& cloud, Call& call) {
  auto* message = path_message(call);
  if (message == nullptr) return not_found(call);
  const auto body = call.json_body();
  // A body that is no object or lacks the member gives null, from which text_of reads "", so the
  // single test below covers these cases too.
  const auto item =
      body.is_object() ? body.value("AttachmentItem", nlohmann::json()) : nlohmann::json();
  const auto size = item.is_object() ? item.value("size", nlohmann::json()) : nlohmann::json();
  // The unsigned test refuses negative numbers, fractions and strings, so the get calls below can
  // read the size as it is.
  if (text_of(item, "attachmentType") != "file" || text_of(item, "name").empty() ||
      !size.is_number_unsigned()) {
    call.reply_error(400, "ErrorInvalidRequest",
                     "AttachmentItem needs attachmentType \"file\", a name and a size.");
    return;
  }
  if (size.get<std::uint64_t>() < k_min_session_size) {
    call.reply_error(400, "ErrorAttachmentSizeShouldNotBeLessThanMinimumSize",
                     "Attachment size must be at least 3 MB for an upload session.");
    return;
  }
  if (size.get<std::uint64_t>() > k_max_session_size) {
    call.reply_error(400, "ErrorAttachmentSizeShouldNotBeGreaterThanMaximumSize",
                     "Attachment size must be at most 150 MB.");
    return;
  }
  // Everything known about the attachment before its bytes arrive; the completion callback adds
  // the content.
  MailAttachment pending;
  pending.kind = MailAttachment::Kind::file;
  pending.name = text_of(item, "name");
  pending.content_type = text_of(item, "contentType");
  pending.content_id = text_of(item, "contentId");
  pending.is_inline = flag_of(item, "isInline");
  // The id is kept instead of the pointer, because the message may be gone by the time the upload
  // ends.
  const auto message_id = message->id;
  UploadRules rules;
  rules.fragment_unit = 0;
  rules.max_fragment = k_max_session_range;
  rules.progress_status = 200;
  rules.requires_octet_stream = true;
  const auto attachments_url = cloud.graph().base_url() + "/v1.0/users/" + call.param(1) +
                               "/messages/" + message_id + "/attachments/";
  // Runs when the upload is finished, so it holds the address prefix by value and takes the new
  // attachment's id from the JSON it is given.
  rules.location = [attachments_url](const nlohmann::json& created) {
    return attachments_url + created.value("id", "");
  };
  const auto url = cloud.create_upload_session(
      call.tenant(), size.get<std::uint64_t>(),
      [pending, message_id](Tenant& tenant, Blob blob) {
        auto& store = tenant.state<MailStore>();
        auto* target = store.message(message_id);
        // If the message has disappeared meanwhile, nothing is attached and the result is an empty
        // object.
        if (target == nullptr) return nlohmann::json::object();
        // Copied because the captured `pending` is const inside the lambda and cannot be moved
        // from.
        auto attachment = pending;
        attachment.content = std::move(blob);
        return store.add_attachment(*target, std::move(attachment)).metadata();
      },
      std::move(rules));
  call.reply_json(201, {{"uploadUrl", url},
                        {"expirationDateTime", "2030-01-01T00:00:00Z"},
                        {"nextExpectedRanges", {"0-"}}});
}

// The mail settings of a mailbox: the service's defaults for a new mailbox, with what a test set.
struct MailboxSettings {
  // Keyed by user id. A user without an entry gets the defaults that mailbox_settings builds.
  std::map<std::string, nlohmann::json> by_user;
};

}  // namespace

void set_mailbox_settings(Tenant& tenant, const std::string& user_id,
                          const nlohmann::json& settings) {
  // Stores the object as it is, replacing an earlier one. Nothing is merged with the defaults, so
  // a test has to give each member it wants to see.
  tenant.state<MailboxSettings>().by_user[user_id] = settings;
}

namespace {

nlohmann::json mailbox_settings(Tenant& tenant, const std::string& user_id) {
  const auto& stored = tenant.state<MailboxSettings>().by_user;
  if (const auto it = stored.find(user_id); it != stored.end()) return it->second;
  return {{"archiveFolder", ""},
          {"timeZone", "UTC"},
          {"automaticRepliesSetting",
           {{"status", "disabled"},
            {"externalAudience", "all"},
            {"internalReplyMessage", ""},
            {"externalReplyMessage", ""}}},
          {"language", {{"locale", "en-US"}, {"displayName", "English (United States)"}}},
          {"dateFormat", "M/d/yyyy"},
          {"timeFormat", "h:mm tt"}};
}

// Registers the mailbox routes of one owner form: "users/{id}", or "me", which answers tokens of
// signed-in users only (the service's 400 for an application token).
void add_mailbox_routes(FakeCloud& cloud, const std::string& user, bool signed_in) {
  // `user` must contain exactly one capture group: the handlers read the user as parameter 1, the
  // folder as 2, the message as 3 and the attachment as 4.
  auto& graph = cloud.graph();
  const auto route = [&graph, signed_in](const char* method, const std::string& pattern,
                                         Handler handler) {
    graph.route(method, pattern, [signed_in, handler = std::move(handler)](Call& call) {
      // Placed in this wrapper so that each route of the "me" form gets the check before its
      // handler runs, and a new route cannot miss it.
      if (signed_in && !me(call)) return;
      handler(call);
    });
  };
  // Each pattern extends the one before it by one capture group, which fixes the parameter numbers
  // that path_folder, path_message and path_attachment use.
  const std::string folder = user + R"(/mailFolders/([^/]+))";
  const std::string message = folder + R"(/messages/([^/]+))";
  const std::string attachment = message + R"(/attachments/([^/]+))";
  // Gives the id of the user's root folder, so the mailbox-level folder routes can share
  // list_folders and create_folder with the childFolders routes.
  const auto root_of = [](Call& call) {
    return *call.tenant().state<MailStore>().resolve_folder(call.param(1), "msgfolderroot");
  };

  // Lists the user's messages without naming a folder; the folder route below passes a narrower
  // list to the same function.
  route("GET", user + "/messages", [&cloud](Call& call) {
    list_messages(cloud, call, call.tenant().state<MailStore>().messages_of(call.param(1)));
  });
  route("GET", user + "/mailboxSettings",
        [](Call& call) { call.reply_json(200, mailbox_settings(call.tenant(), call.param(1))); });
  route("GET", user + "/mailFolders",
        [&cloud, root_of](Call& call) { list_folders(cloud, call, root_of(call)); });
  route("POST", user + "/mailFolders",
        [root_of](Call& call) { create_folder(call, root_of(call)); });
  route("GET", folder, [](Call& call) {
    const auto* found = path_folder(call);
    if (found == nullptr) return not_found(call);
    call.reply_json(200, folder_json(call.tenant().state<MailStore>(), *found));
  });
  // The folder is resolved first, so an unknown one gives 404 and not an empty list.
  route("GET", folder + "/childFolders", [&cloud](Call& call) {
    const auto* found = path_folder(call);
    if (found == nullptr) return not_found(call);
    list_folders(cloud, call, found->id);
  });
  route("POST", folder + "/childFolders", [](Call& call) {
    const auto* found = path_folder(call);
    if (found == nullptr) return not_found(call);
    create_folder(call, found->id);
  });
  // This path also fits the single-message pattern further down, with "delta" as the id, so it is
  // registered ahead of that one. Keep the order.
  route("GET", folder + "/messages/delta", [&cloud](Call& call) { message_delta(cloud, call); });
  route("GET", folder + "/messages", [&cloud](Call& call) {
    const auto* found = path_folder(call);
    if (found == nullptr) return not_found(call);
    list_messages(cloud, call, call.tenant().state<MailStore>().messages_in(found->id));
  });
  route("POST", folder + "/messages", [&cloud](Call& call) { create_message(cloud, call); });
  route("GET", message, [](Call& call) {
    const auto* found = path_message(call);
    if (found == nullptr) return not_found(call);
    nlohmann::json json;
    if (auto refused = render_message(*found, call, json)) return refuse(call, *refused);
    call.reply_json(200, json);
  });
  route("PATCH", message, [](Call& call) { update_message(call); });
  route("GET", message + "/attachments", [&cloud](Call& call) { list_attachments(cloud, call); });
  route("POST", message + "/attachments/createUploadSession",
        [&cloud](Call& call) { create_attachment_session(cloud, call); });
  route("POST", message + "/attachments", [](Call& call) { add_attachment(call); });
  // The dollar sign is escaped because in the pattern a bare one would mean the end of the text.
  route("GET", attachment + R"(/\$value)", [](Call& call) { attachment_content(call); });
  route("GET", attachment, [](Call& call) { get_attachment(call); });
}

}  // namespace

void add_mail_routes(FakeCloud& cloud) {
  add_mailbox_routes(cloud, R"(/v1\.0/users/([^/]+))", false);
  // "me" stands in parentheses to fill capture group 1, which keeps the parameter numbers the same
  // as in the users form.
  add_mailbox_routes(cloud, R"(/v1\.0/(me))", true);
}

}  // namespace halvora::fake
