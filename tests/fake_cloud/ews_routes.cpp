// Exchange Web Services of both tenants on one host: POST /EWS/Exchange.asmx with a SOAP envelope.
// As Exchange Online does it: a missing, foreign or expired token is HTTP 401 with an empty body
// and the reason in WWW-Authenticate and x-ms-diagnostics; every request names the mailbox it
// acts as (ExchangeImpersonation), which must exist; an unknown operation or a malformed envelope
// is a SOAP fault with HTTP 500; errors of one operation are response messages with
// ResponseClass "Error"; searches answer at most the store's page limit and say where the next
// page starts (IndexedPagingOffset) and whether this page holds the last entry
// (IncludesLastItemInRange); a second folder of one name under one parent is ErrorFolderExists;
// a message saved from MIME without its flags stays an unsent draft. Throttling is injected with
// the fault book and ews_server_busy_fault (HTTP 500 with ErrorServerBusy and BackOffMilliseconds).
// Public folders live in public-folder mailboxes: a request on the folder hierarchy must be routed
// to the user's hierarchy mailbox (X-AnchorMailbox the PublicFolderInformation address,
// X-PublicFolderMailbox the InternalRpcClientServer address that Autodiscover gives), a request on
// a folder's items to the mailbox that holds its content (the GUID in the folder's replica list,
// PR_REPLICA_LIST, as "{guid}@{domain}" in both headers); a request routed elsewhere fails with
// ErrorInternalServerError. Autodiscover's GetUserSettings answers at
// POST /autodiscover/autodiscover.svc, per user, with a UserSettingError "SettingIsNotAvailable"
// for what the tenant does not have.
#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>

#include "ews_store.hpp"
#include "fake_cloud.hpp"
#include "halvora/base/ascii.hpp"
#include "halvora/base/base64.hpp"
#include "halvora/base/xml_text.hpp"
#include "routes.hpp"

namespace halvora::fake {

namespace {

// Requests are matched on these URIs and not on prefixes, so a client may bind any prefix it
// likes. The text has to agree to the last character.
constexpr std::string_view k_soap = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view k_types = "http://schemas.microsoft.com/exchange/services/2006/types";
constexpr std::string_view k_messages =
    "http://schemas.microsoft.com/exchange/services/2006/messages";
constexpr std::string_view k_autodiscover =
    "http://schemas.microsoft.com/exchange/2010/Autodiscover";
// The whole message_flags value of a newly created message, until the request's own flags property
// replaces it.
constexpr std::uint32_t k_unsent = 0x8;
// Compared as a number with what tag_of reads, so a request may write the tag as 0x6698 or as
// 26264.
constexpr unsigned k_replica_list_tag = 0x6698;

// The namespace URI of an element, from the xmlns declarations in scope.
std::string ns_of(const pugi::xml_node& node) {
  // pugixml does not resolve namespaces, so the declaration is looked up by hand. For "soap:Body"
  // the attribute sought is "xmlns:soap", for a plain "Body" it is "xmlns".
  const std::string name = node.name();
  const auto colon = name.find(':');
  const std::string decl = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
  // The search starts at the element itself and goes outwards, so the nearest declaration wins, as
  // XML scoping asks. An undeclared prefix ends in an empty string, which equals none of the
  // namespaces above.
  for (auto at = node; at && at.type() == pugi::node_element; at = at.parent()) {
    if (auto attr = at.attribute(decl.c_str())) return attr.value();
  }
  return {};
}

std::string local_of(const pugi::xml_node& node) {
  const std::string name = node.name();
  // Without a colon find gives npos, and npos + 1 wraps to 0, so an unprefixed name comes back
  // whole.
  return name.substr(name.find(':') + 1);
}

// Looks at direct children and gives the first match, or a null node. pugixml lets a null node be
// searched and read as if it were empty, which is why calls are nested below without testing each
// level.
pugi::xml_node el(const pugi::xml_node& parent, std::string_view ns, std::string_view local) {
  for (auto node = parent.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element && local_of(node) == local && ns_of(node) == ns) {
      return node;
    }
  }
  return {};
}

// The body is inserted as it is, so callers must escape their values and declare the prefixes they
// use, apart from s, xsi and xsd, which are in scope here.
std::string envelope(const std::string& body) {
  return R"(<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">)"
         R"(<s:Header><h:ServerVersionInfo MajorVersion="15" MinorVersion="20" MajorBuildNumber="8000" MinorBuildNumber="0" Version="V2018_01_08")"
         R"( xmlns:h="http://schemas.microsoft.com/exchange/services/2006/types"/></s:Header>)"
         R"(<s:Body xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema">)" +
         body + "</s:Body></s:Envelope>";
}

// The code is written into the XML twice without escaping and must therefore be a plain name; the
// text is escaped here.
void reply_fault(Call& call, const std::string& code, const std::string& text) {
  call.response().status = 500;
  call.response().set_content(
      envelope(
          R"(<s:Fault><faultcode xmlns:a="http://schemas.microsoft.com/exchange/services/2006/types">a:)" +
          code + "</faultcode><faultstring xml:lang=\"en-US\">" + base::xml_escape(text) +
          R"(</faultstring><detail><e:ResponseCode xmlns:e="http://schemas.microsoft.com/exchange/services/2006/errors">)" +
          code +
          R"(</e:ResponseCode><e:Message xmlns:e="http://schemas.microsoft.com/exchange/services/2006/errors">)" +
          base::xml_escape(text) + "</e:Message></detail></s:Fault>"),
      "text/xml; charset=utf-8");
}

// One operation's answer: its response message, successful with `inner`, or an error.
struct Answer {
  // This exact value marks success: answer_soap derives the response class from it and drops inner
  // for any other code.
  std::string code = "NoError";
  std::string text;
  // Ready XML that may use the prefixes m and t, which answer_soap declares on the enclosing
  // response element.
  std::string inner;
};

Answer error(std::string code, std::string text) { return {std::move(code), std::move(text), {}}; }
// Used for folders that cannot be resolved as well as for missing items.
Answer not_found() {
  return error("ErrorItemNotFound", "The specified object was not found in the store.");
}

bool is_calendar(const EwsFolder& folder) {
  const std::string_view cls = folder.folder_class.value_or("");
  return cls == "IPF.Appointment" || cls.starts_with("IPF.Appointment.");
}

// A calendar folder is a CalendarFolder whose PermissionSet holds CalendarPermissions; any other
// folder a Folder with Permissions.
std::string folder_xml(const EwsFolder& folder, bool with_permissions) {
  const bool calendar = is_calendar(folder);
  const std::string element = calendar ? "t:CalendarFolder" : "t:Folder";
  std::string xml =
      "<" + element + R"(><t:FolderId Id=")" + folder.id + R"(" ChangeKey="AQAAAA=="/>)";
  // A folder without a parent leaves the element out, so a client can recognise the top of a tree.
  if (!folder.parent_id.empty()) xml += R"(<t:ParentFolderId Id=")" + folder.parent_id + R"("/>)";
  if (folder.folder_class)
    xml += "<t:FolderClass>" + base::xml_escape(*folder.folder_class) + "</t:FolderClass>";
  xml += "<t:DisplayName>" + base::xml_escape(folder.display_name) + "</t:DisplayName>";
  // Both counts cover the folder's direct content and not what lies deeper.
  xml += "<t:TotalCount>" + std::to_string(folder.items.size()) + "</t:TotalCount>";
  xml += "<t:ChildFolderCount>" + std::to_string(folder.children.size()) + "</t:ChildFolderCount>";
  if (with_permissions) {
    const std::string list = calendar ? "t:CalendarPermissions" : "t:Permissions";
    xml += "<t:PermissionSet><" + list + ">";
    // The store keeps just the users, so each one listed is shown with the fixed level Reviewer.
    for (const auto& user : folder.permissions) {
      const std::string user_id = "<t:UserId><t:PrimarySmtpAddress>" + base::xml_escape(user) +
                                  "</t:PrimarySmtpAddress></t:UserId>";
      xml += calendar ? "<t:CalendarPermission>" + user_id +
                            "<t:ReadItems>FullDetails</t:ReadItems>"
                            "<t:CalendarPermissionLevel>Reviewer</t:CalendarPermissionLevel>"
                            "</t:CalendarPermission>"
                      : "<t:Permission>" + user_id +
                            "<t:PermissionLevel>Reviewer</t:PermissionLevel></t:Permission>";
    }
    xml += "</" + list + "></t:PermissionSet>";
  }
  // The folder's closing tag must stay the last thing in the text, because get_folder finds its
  // insertion point by searching backwards for it.
  return xml + "</" + element + ">";
}

struct PageView {
  std::size_t offset = 0;
  std::size_t max = 0;
};

// A request without a view passes a null node, whose attributes yield the defaults: offset 0 and a
// full page.
PageView view_of(const pugi::xml_node& view, std::size_t limit) {
  PageView page;
  page.offset = view.attribute("Offset").as_ullong(0);
  // The client can lower the page size but not raise it: with a limit of 100, a request for 500
  // gets 100 and one for 10 gets 10.
  page.max = std::min<std::size_t>(view.attribute("MaxEntriesReturned").as_ullong(limit), limit);
  return page;
}

std::string root_folder(const PageView& view, std::size_t shown, std::size_t total,
                        const std::string& entries, const char* kind) {
  // The next offset counts from the start of the whole result. Offset 100 with 100 shown of 230
  // gives 200 and "false"; the following page shows 30, gives 230 and "true". An offset beyond the
  // end shows nothing and also reports "true", so a paging client stops.
  const auto next = view.offset + shown;
  return R"(<m:RootFolder IndexedPagingOffset=")" + std::to_string(next) +
         R"(" TotalItemsInView=")" + std::to_string(total) + R"(" IncludesLastItemInRange=")" +
         (next >= total ? "true" : "false") + R"(">)" + "<t:" + kind + ">" + entries +
         "</t:" + kind + "></m:RootFolder>";
}

// Which distinguished or given folder a FolderIds/ParentFolderIds/SavedItemFolderId names.
std::optional<std::string> folder_named_by(const pugi::xml_node& ids, EwsStore& store,
                                           const std::string& mailbox) {
  // The first element in the types namespace decides, and any further ids are ignored. A null node
  // or an empty list gives nothing, which the operations answer with not_found.
  for (auto node = ids.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element || ns_of(node) != k_types) continue;
    const std::string id = node.attribute("Id").value();
    // The id is checked here because callers dereference store.folder() of the result without a
    // test of their own.
    if (local_of(node) == "FolderId" && store.folder(id) != nullptr) return id;
    if (local_of(node) == "DistinguishedFolderId") {
      // The same distinguished name leads to a different folder for each mailbox, so the
      // impersonated address matters here; the public root is shared by the tenant.
      if (id == "msgfolderroot") return store.mailbox_root(mailbox);
      if (id == "publicfoldersroot") return store.public_root();
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The field URI has to match exactly. A shape without AdditionalProperties gives a null node, so
// the loop does not run and the answer is false.
bool asks_for_field(const pugi::xml_node& shape, std::string_view field) {
  const auto extra = el(shape, k_types, "AdditionalProperties");
  for (auto node = extra.first_child(); node; node = node.next_sibling()) {
    if (local_of(node) == "FieldURI" &&
        std::string_view(node.attribute("FieldURI").value()) == field) {
      return true;
    }
  }
  return false;
}

unsigned tag_of(const pugi::xml_node& uri) {
  // Base 0 lets the prefix choose the radix: "0x0E07" and "3591" give the same tag. A missing
  // attribute gives 0, which none of the handled tags equals, so named properties can be passed in
  // without harm.
  return static_cast<unsigned>(std::strtoul(uri.attribute("PropertyTag").value(), nullptr, 0));
}

// The named PublicStrings properties a shape asks for.
std::vector<std::string> named_properties_asked(const pugi::xml_node& shape) {
  std::vector<std::string> names;
  const auto extra = el(shape, k_types, "AdditionalProperties");
  for (auto node = extra.first_child(); node; node = node.next_sibling()) {
    // Having a PropertyName is what makes a property named here; the property set and type in the
    // request are not compared. Requests by PropertyTag are skipped.
    if (local_of(node) == "ExtendedFieldURI" && node.attribute("PropertyName")) {
      names.emplace_back(node.attribute("PropertyName").value());
    }
  }
  return names;
}

// The value is escaped here, but uri is a finished element, so a caller that puts text into its
// attributes must escape that text first.
std::string extended(const std::string& uri, const std::string& value) {
  return "<t:ExtendedProperty>" + uri + "<t:Value>" + base::xml_escape(value) +
         "</t:Value></t:ExtendedProperty>";
}

std::string named_properties_xml(const EwsItem& item, const std::vector<std::string>& names) {
  std::string xml;
  for (const auto& name : names) {
    const auto it = item.named_strings.find(name);
    // A property the item lacks produces no element at all, so a client can tell it from one that
    // is set to an empty string.
    if (it == item.named_strings.end()) continue;
    xml += extended(
        R"(<t:ExtendedFieldURI DistinguishedPropertySetId="PublicStrings" PropertyName=")" +
            base::xml_escape(name) + R"(" PropertyType="String"/>)",
        it->second);
  }
  return xml;
}

Answer get_folder(const pugi::xml_node& op, EwsStore& store, const std::string& mailbox) {
  const auto id = folder_named_by(el(op, k_messages, "FolderIds"), store, mailbox);
  if (!id) return not_found();
  const auto shape = el(op, k_messages, "FolderShape");
  const auto& folder = *store.folder(*id);
  std::string xml = folder_xml(folder, asks_for_field(shape, "folder:PermissionSet"));
  bool replica_list = false;
  for (auto node = el(shape, k_types, "AdditionalProperties").first_child(); node;
       node = node.next_sibling()) {
    // One match anywhere in the list is enough, and the earlier result is kept through the or.
    replica_list =
        replica_list || (local_of(node) == "ExtendedFieldURI" && node.attribute("PropertyTag") &&
                         tag_of(node) == k_replica_list_tag);
  }
  // A folder without a content mailbox gets no replica list even when asked for one. For the
  // others, the last "</" in the text opens the folder's own closing tag, so the property becomes
  // its last child.
  if (replica_list && !folder.content_mailbox.empty()) {
    // The replica list holds the content mailbox's GUID as text, ended by a null; it goes last
    // in the folder's element.
    xml.insert(xml.rfind("</"),
               extended(R"(<t:ExtendedFieldURI PropertyTag="0x6698" PropertyType="Binary"/>)",
                        base::base64_encode(folder.content_mailbox + std::string(1, '\0'))));
  }
  return {"NoError", {}, "<m:Folders>" + xml + "</m:Folders>"};
}

Answer find_folder(const pugi::xml_node& op, EwsStore& store, const std::string& mailbox) {
  if (std::string_view(op.attribute("Traversal").value()) != "Shallow") {
    return error("ErrorInvalidOperation", "Only shallow traversal is supported by this service.");
  }
  const auto parent = folder_named_by(el(op, k_messages, "ParentFolderIds"), store, mailbox);
  if (!parent) return not_found();
  std::vector<const EwsFolder*> matches;
  const auto restriction = el(op, k_messages, "Restriction");
  const auto equal = el(restriction, k_types, "IsEqualTo");
  // A restriction of any other form is refused. Ignoring it would return all the children and look
  // to the client like a successful search.
  if (restriction &&
      (!equal || std::string_view(el(equal, k_types, "FieldURI").attribute("FieldURI").value()) !=
                     "folder:DisplayName")) {
    return error("ErrorInvalidRestriction", "The restriction is not supported by this service.");
  }
  if (equal) {
    const std::string name = el(el(equal, k_types, "FieldURIOrConstant"), k_types, "Constant")
                                 .attribute("Value")
                                 .value();
    // A search by name yields one folder or none, and an unknown name is a successful empty page,
    // not an error.
    if (const auto* found = store.child_named(*parent, name)) matches.push_back(found);
  } else {
    for (const auto& id : store.folder(*parent)->children) matches.push_back(store.folder(id));
  }
  const auto view = view_of(el(op, k_messages, "IndexedPageFolderView"), store.page_limit);
  std::string entries;
  std::size_t shown = 0;
  // Two limits end the page: the end of the matches and the page size. An offset past the end
  // skips the loop and leaves shown at 0.
  for (std::size_t i = view.offset; i < matches.size() && shown < view.max; ++i, ++shown) {
    // Search results leave permissions out whatever the shape asks for; a client has to fetch them
    // with GetFolder.
    entries += folder_xml(*matches[i], false);
  }
  return {"NoError", {}, root_folder(view, shown, matches.size(), entries, "Folders")};
}

Answer create_folder(const pugi::xml_node& op, EwsStore& store, const std::string& mailbox) {
  const auto parent = folder_named_by(el(op, k_messages, "ParentFolderId"), store, mailbox);
  if (!parent) return not_found();
  // The first t:Folder is the one created. Other element types and further folders in the request
  // are not read.
  const auto folder = el(el(op, k_messages, "Folders"), k_types, "Folder");
  const std::string name = el(folder, k_types, "DisplayName").text().as_string();
  if (name.empty()) return error("ErrorInvalidFolderName", "The folder name is not valid.");
  // This test has to come before add_folder so that a repeated request is told about the conflict
  // and does not create a second folder of that name.
  if (store.child_named(*parent, name) != nullptr) {
    return error("ErrorFolderExists", "A folder with the specified name already exists.");
  }
  // A missing FolderClass is passed on as no value, which stays distinct from a class that is
  // present but empty.
  std::optional<std::string> folder_class;
  if (const auto cls = el(folder, k_types, "FolderClass")) folder_class = cls.text().as_string();
  const auto id = store.add_folder(*parent, name, folder_class);
  return {"NoError",
          {},
          R"(<m:Folders><t:Folder><t:FolderId Id=")" + id +
              R"(" ChangeKey="AQAAAA=="/></t:Folder></m:Folders>)"};
}

Answer find_item(const pugi::xml_node& op, EwsStore& store, const std::string& mailbox) {
  const auto parent = folder_named_by(el(op, k_messages, "ParentFolderIds"), store, mailbox);
  if (!parent) return not_found();
  // Searches return item ids and the named string properties asked for. Content and tagged
  // properties come from get_item, so a client lists first and then fetches each item.
  const auto names = named_properties_asked(el(op, k_messages, "ItemShape"));
  const auto view = view_of(el(op, k_messages, "IndexedPageItemView"), store.page_limit);
  const auto& items = store.folder(*parent)->items;
  std::string entries;
  std::size_t shown = 0;
  // Pages follow the order of the folder's item list, so offsets stay meaningful between requests
  // as long as that order does not change.
  for (std::size_t i = view.offset; i < items.size() && shown < view.max; ++i, ++shown) {
    entries += R"(<t:Message><t:ItemId Id=")" + items[i].id + R"(" ChangeKey="CQAAAA=="/>)" +
               named_properties_xml(items[i], names) + "</t:Message>";
  }
  return {"NoError", {}, root_folder(view, shown, items.size(), entries, "Items")};
}

// Takes no mailbox, because an item id is looked up in the tenant's whole store and not within a
// folder. The first ItemId of the request is the one answered.
Answer get_item(const pugi::xml_node& op, EwsStore& store) {
  const auto id = el(el(op, k_messages, "ItemIds"), k_types, "ItemId").attribute("Id").value();
  auto* item = store.item(id);
  if (item == nullptr) return not_found();
  const auto shape = el(op, k_messages, "ItemShape");
  std::string xml =
      R"(<m:Items><t:Message><t:ItemId Id=")" + item->id + R"(" ChangeKey="CQAAAA=="/>)";
  if (asks_for_field(shape, "item:MimeContent")) {
    // The content is stored as base64 already, so it goes in without encoding or escaping.
    xml += R"(<t:MimeContent CharacterSet="UTF-8">)" + item->mime_base64 + "</t:MimeContent>";
  }
  for (auto node = el(shape, k_types, "AdditionalProperties").first_child(); node;
       node = node.next_sibling()) {
    if (local_of(node) != "ExtendedFieldURI" || !node.attribute("PropertyTag")) continue;
    const auto tag = tag_of(node);
    char shown[16];
    // The tag is written back in shortest hexadecimal form: a request for "0x0E07" is answered
    // with "0xe07". Clients must therefore compare tags as numbers and not as text.
    std::snprintf(shown, sizeof shown, "0x%x", tag);
    const std::string uri = std::string(R"(<t:ExtendedFieldURI PropertyTag=")") + shown +
                            R"(" PropertyType=")" + node.attribute("PropertyType").value() +
                            R"("/>)";
    // Flags are present on each message, while the two times appear just when the item has them. A
    // tag not handled here is left out of the answer without an error.
    if (tag == 0x0E07) xml += extended(uri, std::to_string(item->message_flags));
    if (tag == 0x0E06 && item->received) xml += extended(uri, *item->received);
    if (tag == 0x0039 && item->sent) xml += extended(uri, *item->sent);
  }
  return {"NoError", {}, xml + "</t:Message></m:Items>"};
}

Answer create_item(const pugi::xml_node& op, EwsStore& store, const std::string& mailbox) {
  // Any other disposition is refused, since this operation can store a message but has no way to
  // send one.
  if (std::string_view(op.attribute("MessageDisposition").value()) != "SaveOnly") {
    return error("ErrorInvalidOperation", "MessageDisposition SaveOnly is required here.");
  }
  const auto folder = folder_named_by(el(op, k_messages, "SavedItemFolderId"), store, mailbox);
  if (!folder) return not_found();
  const auto message = el(el(op, k_messages, "Items"), k_types, "Message");
  const auto mime = base::base64_decode(el(message, k_types, "MimeContent").text().as_string());
  // Missing message, undecodable base64 and empty content share one error. The test comes before
  // add_item, so a refused request leaves no item behind.
  if (!message || !mime || mime->empty()) {
    return error("ErrorMimeContentInvalid", "The MIME content is not valid.");
  }
  const auto id = store.add_item(*folder, *mime, k_unsent);
  auto* item = store.item(id);
  // Runs after the item is stored, so properties in the request override the defaults that it was
  // created with. If a property is repeated, the last one wins.
  for (auto prop = message.first_child(); prop; prop = prop.next_sibling()) {
    if (local_of(prop) != "ExtendedProperty") continue;
    const auto uri = el(prop, k_types, "ExtendedFieldURI");
    const std::string value = el(prop, k_types, "Value").text().as_string();
    // The name is tested first because a named property carries no tag to compare.
    if (uri.attribute("PropertyName")) {
      item->named_strings[uri.attribute("PropertyName").value()] = value;
    } else if (tag_of(uri) == 0x0E07) {
      // The value replaces the flags and is not merged with them: "1" leaves exactly 1, which
      // clears the unsent bit and turns the draft into an ordinary message.
      item->message_flags = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (tag_of(uri) == 0x0E06) {
      item->received = value;
    } else if (tag_of(uri) == 0x0039) {
      item->sent = value;
    }
  }
  return {"NoError",
          {},
          R"(<m:Items><t:Message><t:ItemId Id=")" + id +
              R"(" ChangeKey="CQAAAA=="/></t:Message></m:Items>)"};
}

std::string domain_of(const std::string& address) {
  // The last "@" separates the domain, and an address without one has an empty domain. Lower case
  // makes later comparisons independent of how the client wrote it.
  const auto at = address.rfind('@');
  return at == std::string::npos ? std::string() : base::ascii_lower(address.substr(at + 1));
}

std::string local_part(const std::string& address) {
  // Everything before the first "@", or the whole text when there is none, so a bare mailbox name
  // compares equal to its full address.
  return base::ascii_lower(address.substr(0, address.find('@')));
}

// The address of the hierarchy mailbox that Autodiscover names for users of `domain`.
std::string hierarchy_address(const std::string& domain) { return "publicfoldermailbox@" + domain; }

// The public folder an operation works on and whether it touches the folder's items; nothing
// for a mailbox folder or a folder that does not exist.
struct PublicTarget {
  // Null means that no routing rule applies, and answer_soap then skips the header check.
  const EwsFolder* folder = nullptr;
  bool content = false;
};

// Each operation names its folder in a different element, so the lookup is repeated here before
// the operation runs. An operation added to answer_soap needs a branch here too, or its
// public-folder requests go through without a routing check.
PublicTarget public_target(const std::string& name, const pugi::xml_node& op, EwsStore& store,
                           const std::string& mailbox) {
  std::optional<std::string> id;
  bool content = false;
  if (name == "GetFolder") {
    id = folder_named_by(el(op, k_messages, "FolderIds"), store, mailbox);
  } else if (name == "FindFolder") {
    id = folder_named_by(el(op, k_messages, "ParentFolderIds"), store, mailbox);
  } else if (name == "CreateFolder") {
    // The new folder does not exist yet, so the request is routed by its parent, as a change to
    // the hierarchy.
    id = folder_named_by(el(op, k_messages, "ParentFolderId"), store, mailbox);
  } else if (name == "FindItem") {
    id = folder_named_by(el(op, k_messages, "ParentFolderIds"), store, mailbox);
    content = true;
  } else if (name == "CreateItem") {
    id = folder_named_by(el(op, k_messages, "SavedItemFolderId"), store, mailbox);
    content = true;
  } else if (name == "GetItem") {
    // GetItem carries no folder, so the folder is found from the item. An unknown item yields no
    // target, and get_item then reports it as not found.
    const auto* folder = store.folder_of_item(
        el(el(op, k_messages, "ItemIds"), k_types, "ItemId").attribute("Id").value());
    if (folder != nullptr) id = folder->id;
    content = true;
  }
  const auto* folder = id ? store.folder(*id) : nullptr;
  // Having a content mailbox is what marks a folder as public here.
  if (folder == nullptr || folder->content_mailbox.empty()) return {};
  return {folder, content};
}

// Whether a public-folder request carries the routing headers that reach the mailbox serving it.
bool routed_right(const Call& call, const PublicTarget& target, const EwsStore& store,
                  const std::string& mailbox) {
  const auto anchor = call.request().get_header_value("X-AnchorMailbox");
  const auto pf_mailbox = call.request().get_header_value("X-PublicFolderMailbox");
  // Items are served by the folder's own content mailbox, so both headers must name it. The domain
  // is not compared. local_part gives lower case, so content_mailbox has to be stored in lower
  // case to match.
  if (target.content) {
    return local_part(pf_mailbox) == target.folder->content_mailbox &&
           local_part(anchor) == target.folder->content_mailbox;
  }
  // For the hierarchy the two headers differ: the anchor is compared as a full address in the
  // user's domain, the other header by its local part. A missing header reads as empty and fails.
  return local_part(pf_mailbox) == store.hierarchy_mailbox() &&
         base::ascii_lower(anchor) == hierarchy_address(domain_of(mailbox));
}

void reply_unauthorized(Call& call, const std::string& reason) {
  call.response().status = 401;
  call.response().set_header(
      "WWW-Authenticate",
      R"(Bearer client_id="00000002-0000-0ff1-ce00-000000000000", token_types="app_asserted_user_v1 service_asserted_app_v1", error="invalid_token")");
  // The reason stands inside double quotes in the header value, so it must not contain any itself.
  call.response().set_header("x-ms-diagnostics",
                             "2000008;reason=\"" + reason + "\";error_category=\"invalid_token\"");
}

// The tenant of the request's Exchange Online token; without one that is valid and unexpired,
// answers 401 as Exchange Online does and gives nothing.
std::optional<std::string> exchange_tenant(FakeCloud& cloud, Call& call) {
  const auto header = call.request().get_header_value("Authorization");
  // Asking rfind to start at 0 tests the prefix alone, case included. Its seven characters, space
  // included, are what substr(7) removes below.
  if (header.rfind("Bearer ", 0) != 0) {
    reply_unauthorized(call, "The token is missing.");
    return std::nullopt;
  }
  const auto token = cloud.check_token(header.substr(7));
  // A token issued for another service is refused with the same reason as an unknown one.
  if (!token || token->resource != k_exchange_resource) {
    reply_unauthorized(call, "The token is not valid for this service.");
    return std::nullopt;
  }
  // A token counts as expired from the very second of its expiry time.
  if (token->expires_at <= cloud.clock().unix_seconds()) {
    reply_unauthorized(call, "The token has expired.");
    return std::nullopt;
  }
  return token->tenant_id;
}

void answer_soap(FakeCloud& cloud, Call& call) {
  const auto tenant = exchange_tenant(cloud, call);
  if (!tenant) return;
  // The token alone selects the tenant, which is how one host can serve several. The mailbox named
  // in the envelope is then looked up in that tenant's store.
  auto& store = cloud.find_tenant(*tenant)->state<EwsStore>();

  pugi::xml_document document;
  const auto& body_text = call.request().body;
  // The parsed nodes below belong to this document, so it has to live until the answer has been
  // built.
  if (!document.load_buffer(body_text.data(), body_text.size())) {
    return reply_fault(call, "ErrorSchemaValidation", "The request failed schema validation.");
  }
  const auto root = document.document_element();
  const auto body = el(root, k_soap, "Body");
  if (local_of(root) != "Envelope" || ns_of(root) != k_soap || !body) {
    return reply_fault(call, "ErrorSchemaValidation", "The request failed schema validation.");
  }
  // Any missing level of this chain gives an empty address, which the next check answers with its
  // own fault. The address is needed before the operation is looked at, because distinguished
  // folder ids depend on it.
  const std::string mailbox =
      el(el(el(el(root, k_soap, "Header"), k_types, "ExchangeImpersonation"), k_types,
            "ConnectingSID"),
         k_types, "SmtpAddress")
          .text()
          .as_string();
  if (mailbox.empty()) {
    return reply_fault(
        call, "ErrorMissingEmailAddress",
        "When making a request as an account that does not have a mailbox, you must "
        "specify the mailbox primary SMTP address for any distinguished folder Ids.");
  }
  if (!store.has_mailbox(mailbox)) {
    return reply_fault(call, "ErrorNonExistentMailbox",
                       "The SMTP address has no mailbox associated with it.");
  }
  auto op = body.first_child();
  while (op && op.type() != pugi::node_element) op = op.next_sibling();
  // The name becomes part of the response's element names without escaping. That works because
  // just the six names handled below get as far as the response.
  const std::string name = op ? local_of(op) : "";
  Answer answer;
  // Resolved before the dispatch so that wrong routing is caught before an operation can read or
  // change anything. An empty body has no namespace and ends in the schema fault below.
  const auto target =
      ns_of(op) == k_messages ? public_target(name, op, store, mailbox) : PublicTarget{};
  if (ns_of(op) != k_messages) {
    return reply_fault(call, "ErrorSchemaValidation", "The request failed schema validation.");
  } else if (target.folder != nullptr && !routed_right(call, target, store, mailbox)) {
    // Wrong routing is an error of the operation and not a fault, so the client receives HTTP 200
    // and has to read the response code.
    answer = error("ErrorInternalServerError",
                   "An internal server error occurred. The operation failed.");
  } else if (name == "GetFolder") {
    answer = get_folder(op, store, mailbox);
  } else if (name == "FindFolder") {
    answer = find_folder(op, store, mailbox);
  } else if (name == "CreateFolder") {
    answer = create_folder(op, store, mailbox);
  } else if (name == "FindItem") {
    answer = find_item(op, store, mailbox);
  } else if (name == "GetItem") {
    answer = get_item(op, store);
  } else if (name == "CreateItem") {
    answer = create_item(op, store, mailbox);
  } else {
    return reply_fault(call, "ErrorInvalidRequest", "The request is invalid.");
  }
  // Both outcomes share one envelope and status 200; they differ in ResponseClass, in the message
  // text and in whether inner is included.
  const bool ok = answer.code == "NoError";
  const std::string message =
      "<m:" + name + R"(ResponseMessage ResponseClass=")" + (ok ? "Success" : "Error") + R"(">)" +
      (ok ? "" : "<m:MessageText>" + base::xml_escape(answer.text) + "</m:MessageText>") +
      "<m:ResponseCode>" + answer.code + "</m:ResponseCode>" + (ok ? answer.inner : "") +
      "</m:" + name + "ResponseMessage>";
  call.response().status = 200;
  call.response().set_content(
      envelope(
          "<m:" + name +
          R"(Response xmlns:m="http://schemas.microsoft.com/exchange/services/2006/messages")"
          R"( xmlns:t="http://schemas.microsoft.com/exchange/services/2006/types"><m:ResponseMessages>)" +
          message + "</m:ResponseMessages></m:" + name + "Response>"),
      "text/xml; charset=utf-8");
}

// One user's settings: the values this tenant has for `names`, errors for the others.
std::string user_response(const std::string& address, const std::vector<std::string>& names,
                          const EwsStore& store) {
  // A public-folder mailbox is recognised by its local part, whatever the domain, and need not be
  // among the ordinary mailboxes.
  const bool public_mailbox = store.is_public_folder_mailbox(local_part(address));
  if (!public_mailbox && !store.has_mailbox(address)) {
    // The error belongs to this one user; the other users of the same request still get their
    // settings.
    return "<UserResponse><ErrorCode>InvalidUser</ErrorCode><ErrorMessage>Invalid user: '" +
           base::xml_escape(address) +
           R"('</ErrorMessage><RedirectTarget i:nil="true"/><UserSettingErrors/><UserSettings/></UserResponse>)";
  }
  const std::string domain = domain_of(address);
  std::string settings;
  std::string errors;
  for (const auto& name : names) {
    std::optional<std::string> value;
    // This setting is given to public-folder mailboxes too. The two below are for ordinary users
    // of a tenant with public folders, so a public-folder mailbox gets an error entry for them.
    if (name == "AutoDiscoverSMTPAddress") {
      value = base::ascii_lower(address);
    } else if (!public_mailbox && store.public_folders_deployed &&
               name == "PublicFolderInformation") {
      // This address and the next one are what routed_right expects in X-AnchorMailbox and
      // X-PublicFolderMailbox for hierarchy requests, so the two places must change together.
      value = hierarchy_address(domain);
    } else if (!public_mailbox && store.public_folders_deployed &&
               name == "InternalRpcClientServer") {
      value = store.hierarchy_mailbox() + "@" + domain;
    }
    // Each requested name ends up in exactly one of the two lists, and names are compared with
    // case.
    if (value) {
      settings += R"(<UserSetting i:type="StringSetting"><Name>)" + base::xml_escape(name) +
                  "</Name><Value>" + base::xml_escape(*value) + "</Value></UserSetting>";
    } else {
      errors +=
          "<UserSettingError><ErrorCode>SettingIsNotAvailable</ErrorCode><ErrorMessage>User "
          "setting '" +
          base::xml_escape(name) + "' is not available. </ErrorMessage><SettingName>" +
          base::xml_escape(name) + "</SettingName></UserSettingError>";
    }
  }
  return R"(<UserResponse><ErrorCode>NoError</ErrorCode><ErrorMessage>No error.</ErrorMessage><RedirectTarget i:nil="true"/><UserSettingErrors>)" +
         errors + "</UserSettingErrors><UserSettings>" + settings +
         "</UserSettings></UserResponse>";
}

void answer_autodiscover(FakeCloud& cloud, Call& call) {
  const auto tenant = exchange_tenant(cloud, call);
  if (!tenant) return;
  const auto& store = cloud.find_tenant(*tenant)->state<EwsStore>();
  pugi::xml_document document;
  const auto& body_text = call.request().body;
  // Text that does not parse and an envelope without the expected request both come out as a null
  // node, so one check covers them.
  const auto request = document.load_buffer(body_text.data(), body_text.size())
                           ? el(el(el(document.document_element(), k_soap, "Body"), k_autodiscover,
                                   "GetUserSettingsRequestMessage"),
                                k_autodiscover, "Request")
                           : pugi::xml_node();
  if (!request) {
    return reply_fault(call, "InvalidRequest", "The request is invalid.");
  }
  std::vector<std::string> names;
  for (auto node = el(request, k_autodiscover, "RequestedSettings").first_child(); node;
       node = node.next_sibling()) {
    // The element's own name is not checked; its text is taken as the name of a setting.
    if (node.type() == pugi::node_element) names.emplace_back(node.text().as_string());
  }
  std::string users;
  for (auto user = el(request, k_autodiscover, "Users").first_child(); user;
       user = user.next_sibling()) {
    if (user.type() != pugi::node_element) continue;
    // A user entry without a Mailbox passes an empty address on. Answers follow the order of the
    // users in the request.
    users += user_response(el(user, k_autodiscover, "Mailbox").text().as_string(), names, store);
  }
  call.response().status = 200;
  // The outer ErrorCode stays NoError even when each user failed, because failures are reported
  // inside the user responses.
  call.response().set_content(
      R"(<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" xmlns:a="http://www.w3.org/2005/08/addressing">)"
      R"(<s:Header><a:Action s:mustUnderstand="1">http://schemas.microsoft.com/exchange/2010/Autodiscover/Autodiscover/GetUserSettingsResponse</a:Action></s:Header>)"
      R"(<s:Body><GetUserSettingsResponseMessage xmlns="http://schemas.microsoft.com/exchange/2010/Autodiscover">)"
      R"(<Response xmlns:i="http://www.w3.org/2001/XMLSchema-instance"><ErrorCode>NoError</ErrorCode><ErrorMessage/><UserResponses>)" +
          users +
          "</UserResponses></Response></GetUserSettingsResponseMessage></s:Body></s:Envelope>",
      "text/xml; charset=utf-8");
}

}  // namespace

void add_ews_routes(FakeCloud& cloud) {
  // The handlers keep a reference to cloud, so it must outlive the routes registered here.
  cloud.ews().route("POST", "/EWS/Exchange.asmx",
                    [&cloud](Call& call) { answer_soap(cloud, call); });
  cloud.ews().route("POST", "/autodiscover/autodiscover.svc",
                    [&cloud](Call& call) { answer_autodiscover(cloud, call); });
}

}  // namespace halvora::fake
