#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/ews/failure.hpp"
#include "quorvel/ews/public_folder_routing.hpp"
#include "quorvel/ews/transport.hpp"

namespace quorvel::ews {

// A folder as a bind or a folder search gives it.
struct Folder {
  std::string id;
  std::string display_name;
  std::optional<std::string> folder_class;
  std::int32_t total_count = 0;
};

// One page of a folder or item search: where the next page starts, and whether this was the last.
template <class T>
struct Page {
  std::vector<T> entries;
  int next_offset = 0;  // IndexedPagingOffset as the service answered it
  bool last = true;     // IncludesLastItemInRange
};

// An item found in a folder: its id and, on copies made by Quorvel, the source item's id.
struct FoundItem {
  std::string id;
  std::optional<std::string> source_id;
};

// What a copy carries of a source item: its MIME content (base64, as EWS gives it), its message
// flags and its received and sent times.
struct MimeItem {
  std::string mime_base64;
  std::uint32_t message_flags = 0;
  std::optional<std::string> received;  // PR_MESSAGE_DELIVERY_TIME, xs:dateTime
  std::optional<std::string> sent;      // PR_CLIENT_SUBMIT_TIME
};

enum class WellKnownFolder { msg_folder_root, public_folders_root };

inline constexpr int k_page_size = 100;

// One tenant side's EWS connection: every request is a SOAP POST to the endpoint with the bearer
// token, impersonating and anchored on one mailbox, schema version Exchange2016. It keeps no state
// beyond the transport's connection.
class Connection {
 public:
  Connection(SoapTransport& transport, std::string endpoint, std::string token, std::string mailbox,
             std::string side);

  const std::string& side() const { return m_side; }
  // From now on, requests are routed as public-folder requests: folder requests to the hierarchy
  // mailbox, item requests to the content mailbox of their folder. Without it, every request is
  // anchored on the connection's mailbox.
  void route_public_folders(PublicFolderRouter& router) { m_router = &router; }

  EwsResult<Folder> bind(WellKnownFolder folder);
  // The number of entries in a folder's permission list, a calendar folder's included.
  EwsResult<std::size_t> permission_count(const std::string& folder_id);
  EwsResult<Page<Folder>> find_folders(const std::string& parent_id, int offset);
  // The first child folder of that exact display name, if any.
  EwsResult<std::optional<Folder>> find_folder_named(const std::string& parent_id,
                                                     const std::string& name);
  EwsResult<Folder> create_folder(const std::string& parent_id, const std::string& name,
                                  const std::optional<std::string>& folder_class);
  EwsResult<Page<FoundItem>> find_items(const std::string& folder_id, int offset);
  // `folder_id`: the folder the item was found in.
  EwsResult<MimeItem> get_item(const std::string& folder_id, const std::string& item_id);
  // Saves a new message (never sent) with the item's MIME content, its flags without the unsent
  // flag, its times, and `source_id` in a property of its own so that a later run finds it.
  EwsResult<void> create_item(const std::string& folder_id, const MimeItem& item,
                              const std::string& source_id);

 private:
  // Sends one operation; on success `message` is its first response message, inside `answer`.
  // `content_folder`: the folder whose items the operation reads or writes, if it does.
  EwsResult<void> call(const std::string& operation, pugi::xml_document& answer,
                       pugi::xml_node& message, const std::string* content_folder = nullptr);
  EwsResult<Headers> routing_headers(const std::string* content_folder);
  // GetFolder for one folder (`folder_ids`: the FolderIds element's content) in `base_shape`,
  // with the additional property elements given (none when empty). Gives the answer's Folders
  // element, inside `answer`.
  EwsResult<pugi::xml_node> get_folder(std::string_view base_shape, std::string_view additional,
                                       const std::string& folder_ids, pugi::xml_document& answer);
  // The GUID that a public folder's replica list (PR_REPLICA_LIST) names.
  EwsResult<std::string> replica_guid(const std::string& folder_id);

  SoapTransport& m_transport;
  std::string m_endpoint;
  std::string m_token;
  std::string m_mailbox;
  std::string m_side;
  PublicFolderRouter* m_router = nullptr;
  std::map<std::string, std::string, std::less<>> m_replicas;  // folder id -> replica GUID
};

// GetService: checks the endpoint, the token and the mailbox address and sets up a connection
// without sending anything. Fails for an empty token, or a token or address with characters that
// cannot travel in a header.
std::expected<Connection, std::string> get_service(SoapTransport& transport,
                                                   const std::string& endpoint,
                                                   const std::string& token,
                                                   const std::string& mailbox,
                                                   const std::string& side);

}  // namespace quorvel::ews
