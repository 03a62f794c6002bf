/*
 * Builds EWS SOAP requests as text, posts them through a SoapTransport and turns the XML answers
 * into folders, items, pages or a Failure. The public operations compose an operation body and
 * hand it to call(), directly or through get_folder(); call() adds the routing headers, the
 * envelope and the bearer token and sorts the reply into success or a kind of failure. XML nodes
 * are handles into a document that the calling operation owns, so results are copied out of it
 * before that operation returns. Once a router is set, item operations name their folder, whose
 * replica GUID is looked up through a hierarchy-routed GetFolder and kept in m_replicas.
 */
#include "quorvel/ews/connection.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "halvora/base/base64.hpp"
#include "quorvel/ews/xml.hpp"

namespace quorvel::ews {

namespace {

// The same property element serves two directions: find_items asks for it in the item shape and
// create_item writes it with a value. The PropertyName here has to stay equal to the one
// is_source_id compares, or copies already made are no longer recognised.
constexpr const char* k_source_id_property =
    R"(<t:ExtendedFieldURI DistinguishedPropertySetId="PublicStrings" PropertyName="QuorvelSourceItemId" PropertyType="String"/>)";
constexpr const char* k_flags_property =
    R"(<t:ExtendedFieldURI PropertyTag="0x0E07" PropertyType="Integer"/>)";
constexpr const char* k_received_property =
    R"(<t:ExtendedFieldURI PropertyTag="0x0E06" PropertyType="SystemTime"/>)";
constexpr const char* k_sent_property =
    R"(<t:ExtendedFieldURI PropertyTag="0x0039" PropertyType="SystemTime"/>)";
constexpr const char* k_replica_list_property =
    R"(<t:ExtendedFieldURI PropertyTag="0x6698" PropertyType="Binary"/>)";
constexpr std::uint32_t k_unsent_flag = 8;
// Length of a GUID in its text form with hyphens and without braces: 8+4+4+4+12 hex digits and 4
// hyphens.
constexpr std::size_t k_guid_length = 36;

bool has_control_character(const std::string& text) {
  for (const char c : text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be
    // negative, compare below 0x20 and count as a control character. 0x7F is DEL, which lies
    // outside the low range.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::string text_of(const pugi::xml_node& parent, std::string_view local) {
  return child(parent, k_types_ns, local).text().as_string();
}

// Gives a Failure only for the codes that mean throttling. Its one caller, response_failure, uses
// just the presence of a value and builds its own Failure with the message and the back-off.
std::optional<Failure> throttling_of(const std::string& code) {
  if (code == "ErrorServerBusy" || code == "ErrorTooManyObjectsOpened") {
    return Failure{Failure::Kind::throttled, code, {}, {}};
  }
  return std::nullopt;
}

// BackOffMilliseconds from a MessageXml element, when the service gave one.
std::optional<std::chrono::milliseconds> back_off_of(const pugi::xml_node& message_xml) {
  for (auto value = message_xml.first_child(); value; value = value.next_sibling()) {
    if (is(value, k_types_ns, "Value") && attribute(value, "Name") == "BackOffMilliseconds") {
      const std::string text = value.text().as_string();
      long long ms = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
      // The whole text has to be a non-negative number: "5000" gives 5000 ms, while "5000ms",
      // "-1", an empty text or a value too large for long long is passed over and the search goes
      // on with the next Value.
      if (error == std::errc() && end == text.data() + text.size() && ms >= 0) {
        return std::chrono::milliseconds(ms);
      }
    }
  }
  return std::nullopt;
}

// Shared by SOAP faults and by response messages that are not a success, so both classify
// throttling alike. The code is copied into an empty message before it is moved into the Failure;
// swapping those steps would lose the text.
Failure response_failure(std::string code, std::string message,
                         std::optional<std::chrono::milliseconds> back_off) {
  auto kind = throttling_of(code) ? Failure::Kind::throttled : Failure::Kind::response_error;
  if (message.empty()) message = code;
  return Failure{kind, std::move(code), std::move(message), back_off};
}

// A SOAP fault: its EWS response code from the detail, else the fault code's local part.
Failure fault_failure(const pugi::xml_node& fault) {
  // In SOAP 1.1 the children of a Fault carry no namespace, hence the empty namespace for detail,
  // faultcode and faultstring, while the EWS elements inside detail have theirs.
  const auto detail = child(fault, "", "detail");
  std::string code = descendant(detail, k_errors_ns, "ResponseCode").text().as_string();
  if (code.empty()) {
    const std::string_view fault_code = child(fault, "", "faultcode").text().as_string();
    // Drops the prefix: "a:ErrorServerBusy" becomes "ErrorServerBusy". Without a colon, find gives
    // npos, and npos + 1 wraps to 0, so the whole text is kept. The view points into the parsed
    // document, so it is copied into a string here.
    code = std::string(fault_code.substr(fault_code.find(':') + 1));
  }
  std::string message = descendant(detail, k_errors_ns, "Message").text().as_string();
  if (message.empty()) message = child(fault, "", "faultstring").text().as_string();
  return response_failure(std::move(code), std::move(message),
                          back_off_of(descendant(detail, k_types_ns, "MessageXml")));
}

std::string folder_id_xml(const std::string& id) {
  return R"(<t:FolderId Id=")" + xml_escape(id) + R"("/>)";
}

// Copies the values out of the node, so the Folder outlives the answer document. folder_class
// stays empty when the element is absent, which keeps "no class given" apart from an empty class;
// a missing count reads as 0.
Folder read_folder(const pugi::xml_node& node) {
  Folder folder;
  folder.id = attribute(child(node, k_types_ns, "FolderId"), "Id").value_or("");
  folder.display_name = text_of(node, "DisplayName");
  if (const auto cls = child(node, k_types_ns, "FolderClass"))
    folder.folder_class = cls.text().as_string();
  folder.total_count = child(node, k_types_ns, "TotalCount").text().as_int();
  return folder;
}

// The paging attributes of a RootFolder element whose entries have been read into `page`. An
// offset that would not move past this page's entries is not followed, so a wrong answer cannot
// make a search repeat itself forever.
template <class T>
void read_paging(const pugi::xml_node& root, int offset, Page<T>& page) {
  // A missing attribute counts as the last page, so an incomplete answer ends the search instead
  // of prolonging it.
  page.last = attribute(root, "IncludesLastItemInRange").value_or("true") == "true";
  // The entries must already be in the page, since their number sets the lower bound. With offset
  // 100 and 100 entries, after is 200: an answered offset of 150 is raised to 200, and 300 is
  // kept. Text that atoi can't read gives 0 and so falls back to 200 as well.
  const int after = offset + static_cast<int>(page.entries.size());
  const auto next = attribute(root, "IndexedPagingOffset");
  page.next_offset = next ? std::max(std::atoi(next->c_str()), after) : after;
}

// The value of the extended property whose field URI matches `matches`.
template <class Match>
std::optional<std::string> extended_value(const pugi::xml_node& item, Match matches) {
  // Returns at the first property that matches. An empty optional means the item does not carry
  // the property, whereas a property that is present with an empty Value gives an empty string.
  for (auto prop = item.first_child(); prop; prop = prop.next_sibling()) {
    if (!is(prop, k_types_ns, "ExtendedProperty")) continue;
    if (matches(child(prop, k_types_ns, "ExtendedFieldURI"))) {
      return std::string(child(prop, k_types_ns, "Value").text().as_string());
    }
  }
  return std::nullopt;
}

auto tag_is(unsigned tag) {
  return [tag](const pugi::xml_node& uri) {
    const auto text = attribute(uri, "PropertyTag").value_or("");
    // Compares numbers, not text, because base 0 lets strtoul take hexadecimal and decimal alike:
    // "0x0E07", "0xe07" and "3591" are all the same tag. The empty check keeps a URI without a
    // PropertyTag, such as a named property, from being read as tag 0.
    return !text.empty() && std::strtoul(text.c_str(), nullptr, 0) == tag;
  };
}

bool is_source_id(const pugi::xml_node& uri) {
  return attribute(uri, "PropertyName") == "QuorvelSourceItemId";
}

}  // namespace

// Keeps a reference to the transport, which therefore has to outlive the connection; the strings
// are the connection's own copies. The constructor checks nothing, since get_service does that
// first.
Connection::Connection(SoapTransport& transport, std::string endpoint, std::string token,
                       std::string mailbox, std::string side)
    : m_transport(transport),
      m_endpoint(std::move(endpoint)),
      m_token(std::move(token)),
      m_mailbox(std::move(mailbox)),
      m_side(std::move(side)) {}

std::expected<Connection, std::string> get_service(SoapTransport& transport,
                                                   const std::string& endpoint,
                                                   const std::string& token,
                                                   const std::string& mailbox,
                                                   const std::string& side) {
  // check_endpoint answers with the reason for a refusal, and an empty string means the endpoint
  // is accepted.
  if (auto refused = check_endpoint(endpoint); !refused.empty()) {
    return std::unexpected(std::move(refused));
  }
  if (token.empty()) return std::unexpected("the " + side + " access token is empty");
  // The token is placed behind "Bearer " in a header line, where a line break would end the header
  // and a blank would split the credential. The message names the side but leaves the token itself
  // out.
  if (has_control_character(token) || token.find(' ') != std::string::npos) {
    return std::unexpected("the " + side + " access token holds a blank or a control character");
  }
  // The address goes into the X-AnchorMailbox header as well as into the envelope. XML escaping
  // covers the envelope only, so characters that would break a header line have to be refused
  // here.
  if (has_control_character(mailbox)) {
    return std::unexpected("the mailbox address holds a control character");
  }
  return Connection(transport, endpoint, token, mailbox, side);
}

// Chooses the headers that steer a request to a mailbox server. Without a router this is the
// connection's own mailbox; with one, a null content_folder means the hierarchy mailbox and a
// folder id means the mailbox holding that folder's content.
EwsResult<Headers> Connection::routing_headers(const std::string* content_folder) {
  if (m_router == nullptr) return Headers{{"X-AnchorMailbox", m_mailbox}};
  EwsResult<Route> route;
  if (content_folder == nullptr) {
    route = m_router->hierarchy();
  } else {
    auto it = m_replicas.find(*content_folder);
    if (it == m_replicas.end()) {
      // This sends a GetFolder through call(), which comes back into this method with a null
      // content_folder and takes the hierarchy branch, so the nesting ends after one level.
      // Passing a content folder on that inner request would recurse without end. Only a
      // successful lookup is stored, so a failed one is tried again on the next item request.
      auto guid = replica_guid(*content_folder);
      if (!guid) return std::unexpected(guid.error());
      it = m_replicas.emplace(*content_folder, std::move(*guid)).first;
    }
    route = m_router->content(it->second);
  }
  if (!route) return std::unexpected(route.error());
  // These values come from an Autodiscover answer and not from get_service's checked arguments, so
  // they are tested before they become header lines.
  if (has_control_character(route->anchor) || has_control_character(route->public_folder_mailbox)) {
    return failure(Failure::Kind::response_error, "",
                   "Autodiscover named a public-folder mailbox with a control character");
  }
  return Headers{{"X-AnchorMailbox", route->anchor},
                 {"X-PublicFolderMailbox", route->public_folder_mailbox}};
}

EwsResult<std::string> Connection::replica_guid(const std::string& folder_id) {
  pugi::xml_document answer;
  auto folders = get_folder("IdOnly", k_replica_list_property, folder_id_xml(folder_id), answer);
  if (!folders) return std::unexpected(folders.error());
  const auto folder = folders->first_child();
  // The property comes back as base64 because it is binary. A missing property and text that does
  // not decode both end up as an empty optional and share the failure below with a list that is
  // too short.
  const auto value = extended_value(folder, tag_is(0x6698));
  const auto bytes = value ? halvora::base::base64_decode(*value) : std::nullopt;
  // The list starts with the content mailbox's GUID as text.
  if (!bytes || bytes->size() < k_guid_length) {
    return failure(Failure::Kind::response_error, "",
                   "the public folder's replica list names no content mailbox");
  }
  std::string guid = bytes->substr(0, k_guid_length);
  // The text becomes the local part of an address in PublicFolderRouter::content, so only hex
  // digits and hyphens are let through. Anything behind the first 36 characters is ignored.
  const bool well_formed = std::all_of(guid.begin(), guid.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '-';
  });
  if (!well_formed) {
    return failure(Failure::Kind::response_error, "",
                   "the public folder's replica list names no content mailbox");
  }
  return guid;
}

// The returned node is a handle into `answer`, so the caller has to keep that document alive while
// it reads the node. No content folder is passed to call(), which makes this a hierarchy request
// whenever a router is set.
EwsResult<pugi::xml_node> Connection::get_folder(std::string_view base_shape,
                                                 std::string_view additional,
                                                 const std::string& folder_ids,
                                                 pugi::xml_document& answer) {
  std::string operation = "<m:GetFolder><m:FolderShape><t:BaseShape>";
  operation.append(base_shape).append("</t:BaseShape>");
  if (!additional.empty()) {
    operation.append("<t:AdditionalProperties>")
        .append(additional)
        .append("</t:AdditionalProperties>");
  }
  operation += "</m:FolderShape><m:FolderIds>" + folder_ids + "</m:FolderIds></m:GetFolder>";
  pugi::xml_node message;
  if (auto sent = call(operation, answer, message); !sent) return std::unexpected(sent.error());
  return child(message, k_messages_ns, "Folders");
}

// On failure `message` may be null or may point at a response that was not a success, so callers
// read it only after checking the result. The routing comes first because it can itself send
// requests and fail, in which case nothing is posted for this operation.
EwsResult<void> Connection::call(const std::string& operation, pugi::xml_document& answer,
                                 pugi::xml_node& message, const std::string* content_folder) {
  auto routing = routing_headers(content_folder);
  if (!routing) return std::unexpected(routing.error());
  const std::string envelope =
      R"(<?xml version="1.0" encoding="utf-8"?>)"
      R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/")"
      R"( xmlns:t="http://schemas.microsoft.com/exchange/services/2006/types")"
      R"( xmlns:m="http://schemas.microsoft.com/exchange/services/2006/messages">)"
      R"(<soap:Header><t:RequestServerVersion Version="Exchange2016"/>)"
      R"(<t:ExchangeImpersonation><t:ConnectingSID><t:SmtpAddress>)" +
      xml_escape(m_mailbox) +
      R"(</t:SmtpAddress></t:ConnectingSID></t:ExchangeImpersonation></soap:Header>)"
      R"(<soap:Body>)" +
      operation + R"(</soap:Body></soap:Envelope>)";
  Headers headers = {{"Content-Type", "text/xml; charset=utf-8"},
                     {"Accept", "text/xml"},
                     {"Authorization", "Bearer " + m_token}};
  headers.insert(headers.end(), routing->begin(), routing->end());
  const HttpReply reply = m_transport.post(m_endpoint, headers, envelope);
  if (!reply.transport_error.empty()) {
    return failure(Failure::Kind::transient, "", reply.transport_error);
  }
  // Settled before the body is looked at, so a 401 is reported as an unauthorized token whatever
  // text comes with it.
  if (reply.status == 401) {
    return token_refused(m_side);
  }
  const std::string http_code = "HTTP " + std::to_string(reply.status);
  const bool parsed = parse_answer(answer, reply.body);
  const auto body = parsed ? child(answer.document_element(), k_soap_ns, "Body") : pugi::xml_node();
  if (body) {
    // A fault is examined before the HTTP status because EWS sends faults with status 500. Testing
    // the status first would turn a fault with ErrorServerBusy into a plain transient failure and
    // lose its code and its back-off time.
    if (const auto fault = child(body, k_soap_ns, "Fault"))
      return std::unexpected(fault_failure(fault));
  }
  if (reply.status == 503) {
    return failure(Failure::Kind::throttled, http_code, "the service is unavailable (HTTP 503)");
  }
  if (reply.status != 200) {
    return failure(Failure::Kind::transient, http_code,
                   "EWS answered HTTP " + std::to_string(reply.status));
  }
  // Reached only with status 200 and no fault. Parse errors end up here too, because `body` stays
  // null when parsing failed.
  if (!is(answer.document_element(), k_soap_ns, "Envelope") || !body) {
    return failure(Failure::Kind::transient, "", "the EWS answer is not a SOAP envelope");
  }
  const auto messages = descendant(body, k_messages_ns, "ResponseMessages");
  // The response element's name differs by operation, for example FindItemResponseMessage, so the
  // first element is taken whatever it is called, and comments or text before it are skipped. One
  // is enough, since the operations built in this class each ask about a single folder or item.
  message = messages.first_child();
  while (message && message.type() != pugi::node_element) message = message.next_sibling();
  if (!message) return failure(Failure::Kind::transient, "", "the EWS answer holds no response");
  // Anything but "Success" is a failure, so a response of class "Warning" or one without the
  // attribute is refused as well.
  if (attribute(message, "ResponseClass").value_or("") != "Success") {
    return std::unexpected(
        response_failure(child(message, k_messages_ns, "ResponseCode").text().as_string(),
                         child(message, k_messages_ns, "MessageText").text().as_string(),
                         back_off_of(child(message, k_messages_ns, "MessageXml"))));
  }
  return {};
}

EwsResult<Folder> Connection::bind(WellKnownFolder folder) {
  const char* id =
      folder == WellKnownFolder::msg_folder_root ? "msgfolderroot" : "publicfoldersroot";
  pugi::xml_document answer;
  // Well-known folders are addressed by DistinguishedFolderId with a fixed name, whereas
  // folder_id_xml builds the FolderId form for ids that the service has handed out.
  auto folders = get_folder(
      "AllProperties", "", std::string(R"(<t:DistinguishedFolderId Id=")") + id + R"("/>)", answer);
  if (!folders) return std::unexpected(folders.error());
  const auto node = child(*folders, k_types_ns, "Folder");
  if (!node) return failure(Failure::Kind::transient, "", "the EWS answer holds no folder");
  return read_folder(node);
}

EwsResult<std::size_t> Connection::permission_count(const std::string& folder_id) {
  pugi::xml_document answer;
  auto folders = get_folder("AllProperties", R"(<t:FieldURI FieldURI="folder:PermissionSet"/>)",
                            folder_id_xml(folder_id), answer);
  if (!folders) return std::unexpected(folders.error());
  // Takes the first child whatever its name, because the element follows the folder's type: a
  // calendar comes as CalendarFolder, not Folder.
  const auto folder = folders->first_child();
  const auto set = child(folder, k_types_ns, "PermissionSet");
  // A calendar folder's set holds CalendarPermissions of CalendarPermission entries, any other
  // folder's Permissions of Permission entries; each entry counts alike.
  std::size_t count = 0;
  for (const auto& [list, entry_name] : {std::pair{"Permissions", "Permission"},
                                         std::pair{"CalendarPermissions", "CalendarPermission"}}) {
    for (auto entry = child(set, k_types_ns, list).first_child(); entry;
         entry = entry.next_sibling()) {
      if (is(entry, k_types_ns, entry_name)) ++count;
    }
  }
  return count;
}

// Reads one page of direct children. A caller starts at offset 0 and passes the returned
// next_offset until `last` is true. Elements of other folder types, such as CalendarFolder, are
// included because only the node type is tested.
EwsResult<Page<Folder>> Connection::find_folders(const std::string& parent_id, int offset) {
  pugi::xml_document answer;
  pugi::xml_node message;
  if (auto sent = call(
          R"(<m:FindFolder Traversal="Shallow"><m:FolderShape><t:BaseShape>AllProperties</t:BaseShape></m:FolderShape>)"
          R"(<m:IndexedPageFolderView MaxEntriesReturned=")" +
              std::to_string(k_page_size) + R"(" Offset=")" + std::to_string(offset) +
              R"(" BasePoint="Beginning"/><m:ParentFolderIds>)" + folder_id_xml(parent_id) +
              R"(</m:ParentFolderIds></m:FindFolder>)",
          answer, message);
      !sent) {
    return std::unexpected(sent.error());
  }
  const auto root = child(message, k_messages_ns, "RootFolder");
  Page<Folder> page;
  for (auto node = child(root, k_types_ns, "Folders").first_child(); node;
       node = node.next_sibling()) {
    if (node.type() == pugi::node_element) page.entries.push_back(read_folder(node));
  }
  read_paging(root, offset, page);
  return page;
}

// The service does the comparison through the restriction and returns at most one folder. No match
// is a success holding an empty optional, so a caller can tell "not there" from a request that
// failed.
EwsResult<std::optional<Folder>> Connection::find_folder_named(const std::string& parent_id,
                                                               const std::string& name) {
  pugi::xml_document answer;
  pugi::xml_node message;
  if (auto sent = call(
          R"(<m:FindFolder Traversal="Shallow"><m:FolderShape><t:BaseShape>AllProperties</t:BaseShape></m:FolderShape>)"
          R"(<m:IndexedPageFolderView MaxEntriesReturned="1" Offset="0" BasePoint="Beginning"/>)"
          R"(<m:Restriction><t:IsEqualTo><t:FieldURI FieldURI="folder:DisplayName"/>)"
          R"(<t:FieldURIOrConstant><t:Constant Value=")" +
              xml_escape(name) +
              R"("/></t:FieldURIOrConstant></t:IsEqualTo></m:Restriction><m:ParentFolderIds>)" +
              folder_id_xml(parent_id) + R"(</m:ParentFolderIds></m:FindFolder>)",
          answer, message);
      !sent) {
    return std::unexpected(sent.error());
  }
  const auto folders = child(child(message, k_messages_ns, "RootFolder"), k_types_ns, "Folders");
  for (auto node = folders.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element) return std::optional<Folder>(read_folder(node));
  }
  return std::optional<Folder>();
}

EwsResult<Folder> Connection::create_folder(const std::string& parent_id, const std::string& name,
                                            const std::optional<std::string>& folder_class) {
  pugi::xml_document answer;
  pugi::xml_node message;
  // The element is left out altogether when no class is given. It stands before DisplayName
  // because the EWS schema fixes the order of a folder's elements.
  const std::string class_xml =
      folder_class ? "<t:FolderClass>" + xml_escape(*folder_class) + "</t:FolderClass>" : "";
  if (auto sent =
          call(R"(<m:CreateFolder><m:ParentFolderId>)" + folder_id_xml(parent_id) +
                   R"(</m:ParentFolderId><m:Folders><t:Folder>)" + class_xml + "<t:DisplayName>" +
                   xml_escape(name) + R"(</t:DisplayName></t:Folder></m:Folders></m:CreateFolder>)",
               answer, message);
      !sent) {
    return std::unexpected(sent.error());
  }
  Folder created = read_folder(child(message, k_messages_ns, "Folders").first_child());
  // Name and class are taken from the request, so the result is complete even when the answer
  // carries little more than the new id. The id can come only from the answer, and without one the
  // creation is reported as failed.
  created.display_name = name;
  created.folder_class = folder_class;
  if (created.id.empty())
    return failure(Failure::Kind::transient, "", "the created folder has no id");
  return created;
}

EwsResult<Page<FoundItem>> Connection::find_items(const std::string& folder_id, int offset) {
  pugi::xml_document answer;
  pugi::xml_node message;
  // Passing &folder_id routes the search to the mailbox with the folder's content. AllProperties
  // does not cover extended properties, so the source id has to be requested by its URI.
  if (auto sent = call(
          std::string(
              R"(<m:FindItem Traversal="Shallow"><m:ItemShape><t:BaseShape>AllProperties</t:BaseShape>)"
              R"(<t:AdditionalProperties>)") +
              k_source_id_property +
              R"(</t:AdditionalProperties></m:ItemShape><m:IndexedPageItemView MaxEntriesReturned=")" +
              std::to_string(k_page_size) + R"(" Offset=")" + std::to_string(offset) +
              R"(" BasePoint="Beginning"/><m:ParentFolderIds>)" + folder_id_xml(folder_id) +
              R"(</m:ParentFolderIds></m:FindItem>)",
          answer, message, &folder_id);
      !sent) {
    return std::unexpected(sent.error());
  }
  const auto root = child(message, k_messages_ns, "RootFolder");
  Page<FoundItem> page;
  for (auto node = child(root, k_types_ns, "Items").first_child(); node;
       node = node.next_sibling()) {
    if (node.type() != pugi::node_element) continue;
    FoundItem item;
    item.id = attribute(child(node, k_types_ns, "ItemId"), "Id").value_or("");
    // Stays empty for items that carry no such property, which is how a caller can tell them from
    // copies written by create_item.
    item.source_id = extended_value(node, is_source_id);
    page.entries.push_back(std::move(item));
  }
  read_paging(root, offset, page);
  return page;
}

EwsResult<MimeItem> Connection::get_item(const std::string& folder_id, const std::string& item_id) {
  pugi::xml_document answer;
  pugi::xml_node message;
  if (auto sent = call(
          std::string(
              R"(<m:GetItem><m:ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:AdditionalProperties>)"
              R"(<t:FieldURI FieldURI="item:MimeContent"/>)") +
              k_flags_property + k_received_property + k_sent_property +
              R"(</t:AdditionalProperties></m:ItemShape><m:ItemIds><t:ItemId Id=")" +
              xml_escape(item_id) + R"("/></m:ItemIds></m:GetItem>)",
          answer, message, &folder_id);
      !sent) {
    return std::unexpected(sent.error());
  }
  const auto node = child(message, k_messages_ns, "Items").first_child();
  const auto mime = child(node, k_types_ns, "MimeContent");
  // Without MIME content there is nothing to copy, so this is a response_error and not a transient
  // failure, although the request itself succeeded.
  if (!mime) return failure(Failure::Kind::response_error, "", "the item has no MIME content");
  MimeItem item;
  item.mime_base64 = mime.text().as_string();
  // An item without the flags property keeps message_flags at 0. The times stay as the service's
  // own text and are not parsed, so create_item can write them back unchanged.
  if (const auto flags = extended_value(node, tag_is(0x0E07))) {
    item.message_flags = static_cast<std::uint32_t>(std::strtoul(flags->c_str(), nullptr, 10));
  }
  item.received = extended_value(node, tag_is(0x0E06));
  item.sent = extended_value(node, tag_is(0x0039));
  return item;
}

EwsResult<void> Connection::create_item(const std::string& folder_id, const MimeItem& item,
                                        const std::string& source_id) {
  const auto property = [](const char* uri, const std::string& value) {
    return "<t:ExtendedProperty>" + std::string(uri) + "<t:Value>" + xml_escape(value) +
           "</t:Value></t:ExtendedProperty>";
  };
  // Clears bit 8 and keeps the others: flags 9 become 1, and 1 stays 1. With the bit left set, the
  // saved copy would count as an unsent draft.
  std::string properties =
      property(k_flags_property, std::to_string(item.message_flags & ~k_unsent_flag));
  // A time the source did not have is left out, since an empty Value is not a valid SystemTime.
  if (item.received) properties += property(k_received_property, *item.received);
  if (item.sent) properties += property(k_sent_property, *item.sent);
  properties += property(k_source_id_property, source_id);
  pugi::xml_document answer;
  pugi::xml_node message;
  // SaveOnly stores the message without sending it. MimeContent comes before the extended
  // properties because the EWS schema fixes that order. Escaping leaves base64 text as it is,
  // since its alphabet has no XML special characters.
  return call(
      R"(<m:CreateItem MessageDisposition="SaveOnly"><m:SavedItemFolderId>)" +
          folder_id_xml(folder_id) +
          R"(</m:SavedItemFolderId><m:Items><t:Message><t:MimeContent CharacterSet="UTF-8">)" +
          xml_escape(item.mime_base64) + "</t:MimeContent>" + properties +
          R"(</t:Message></m:Items></m:CreateItem>)",
      answer, message, &folder_id);
}

}  // namespace quorvel::ews
