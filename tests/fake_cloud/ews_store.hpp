#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace halvora::fake {

// One item of a mailbox or public folder as EWS keeps it: MIME content (base64), the MAPI flags
// and times, and the named string properties set on it.
struct EwsItem {
  std::string id;
  std::string mime_base64;
  std::uint32_t message_flags = 0;
  std::optional<std::string> received;               // 0x0E06
  std::optional<std::string> sent;                   // 0x0039
  std::map<std::string, std::string> named_strings;  // PublicStrings name -> value
};

struct EwsFolder {
  std::string id;
  std::string parent_id;  // empty for a root
  std::string display_name;
  std::optional<std::string> folder_class;
  std::vector<std::string> permissions;  // the users of the folder's permission entries
  std::vector<std::string> children;     // folder ids, in creation order
  std::vector<EwsItem> items;
  // For a public folder, the GUID of the public-folder mailbox that holds its content (its
  // replica list names it); empty for a mailbox folder.
  std::string content_mailbox{};
};

// The EWS side of one tenant: the message-folder root of each mailbox and the public-folder tree.
// A search answers at most `page_limit` entries, whatever the request asks for, as Exchange Online
// answers fewer entries than asked when its own limits say so.
class EwsStore {
 public:
  EwsStore();

  // The root of the mailbox of `address` (created on first use); its id.
  std::string mailbox_root(const std::string& address);
  bool has_mailbox(const std::string& address) const;
  const std::string& public_root() const { return m_public_root; }
  // The GUID of the public-folder hierarchy mailbox, which also holds the root's content.
  const std::string& hierarchy_mailbox() const { return m_hierarchy_mailbox; }
  // A further public-folder mailbox, for folders whose content lives elsewhere; its GUID.
  std::string add_public_folder_mailbox();
  bool is_public_folder_mailbox(const std::string& guid) const;
  // The folder that holds an item, or null.
  const EwsFolder* folder_of_item(const std::string& item_id) const;

  std::string add_folder(const std::string& parent_id, const std::string& name,
                         std::optional<std::string> folder_class = "IPF.Note",
                         std::vector<std::string> permissions = {});
  std::string add_item(const std::string& folder_id, const std::string& mime_text,
                       std::uint32_t flags = 1, std::optional<std::string> received = {},
                       std::optional<std::string> sent = {});

  EwsFolder* folder(const std::string& id);
  const EwsFolder* folder(const std::string& id) const;
  // The child of `parent_id` whose display name matches, case-insensitively, as Exchange compares.
  const EwsFolder* child_named(const std::string& parent_id, const std::string& name) const;
  // The folder at "A/B" below a root, or null.
  const EwsFolder* folder_at(const std::string& root_id, const std::string& path) const;
  EwsItem* item(const std::string& id);

  std::size_t page_limit = 1000;
  // Whether the tenant has public folders at all: without them Autodiscover gives no
  // public-folder information.
  bool public_folders_deployed = true;

 private:
  std::string next_id(const char* kind);

  std::string m_nonce;  // ids differ between tenants, as real ids carry their mailbox's GUID
  std::size_t m_serial = 0;
  std::map<std::string, EwsFolder> m_folders;
  std::map<std::string, std::string> m_mailboxes;     // lower-case address -> root id
  std::map<std::string, std::string> m_item_folders;  // item id -> folder id
  std::string m_public_root;
  std::string m_hierarchy_mailbox;
  std::vector<std::string> m_public_folder_mailboxes;  // GUIDs, the hierarchy mailbox first
};

// The SOAP fault of a throttled request as Exchange Online sends it with HTTP 500.
std::string ews_server_busy_fault(std::chrono::milliseconds back_off);

}  // namespace halvora::fake
