/*
 * Keeps an in-memory tree of mail folders and items for a fake Exchange server, and builds the
 * SOAP fault for a busy reply. Folders live in one map keyed by generated id and refer to parents
 * and children by id, so public folders and user mailboxes share the same lookups. A second map
 * leads from an item id to its folder, which holds the item itself. Folders must be added parent
 * first, since a new one is linked into its parent and takes over its content mailbox.
 */
#include "ews_store.hpp"

#include <algorithm>
#include <cstdio>
#include <random>

#include "halvora/base/ascii.hpp"
#include "halvora/base/base64.hpp"

namespace halvora::fake {

// The nonce is set before the body runs because next_id puts it into each id, which helps keep ids
// from separate stores apart.
EwsStore::EwsStore() : m_nonce(std::to_string(std::random_device()())) {
  m_public_root = next_id("pf");
  m_hierarchy_mailbox = add_public_folder_mailbox();
  m_folders[m_public_root] = EwsFolder{m_public_root, "", "IPM_SUBTREE", std::nullopt, {}, {}, {}};
  // Public folders added below this root inherit this value through add_folder.
  m_folders[m_public_root].content_mailbox = m_hierarchy_mailbox;
}

std::string EwsStore::add_public_folder_mailbox() {
  std::random_device random;
  char text[40];
  // The last two fields join into the 12-digit tail of the GUID form: 8+4+4+4+12 digits and 4
  // hyphens make 36 characters, which with the terminator fit in 40.
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%04x%08x", random(), random() & 0xFFFF,
                random() & 0xFFFF, random() & 0xFFFF, random() & 0xFFFF, random());
  m_public_folder_mailboxes.emplace_back(text);
  return text;
}

bool EwsStore::is_public_folder_mailbox(const std::string& guid) const {
  // Lowering only the argument is enough, because %x produced the stored GUIDs in lower case.
  const auto wanted = base::ascii_lower(guid);
  return std::find(m_public_folder_mailboxes.begin(), m_public_folder_mailboxes.end(), wanted) !=
         m_public_folder_mailboxes.end();
}

const EwsFolder* EwsStore::folder_of_item(const std::string& item_id) const {
  const auto it = m_item_folders.find(item_id);
  return it == m_item_folders.end() ? nullptr : folder(it->second);
}

// The serial rises on each call whatever the kind, so ids within a store differ. Base64 is
// case-sensitive, so ids are compared exactly, unlike addresses and folder names.
std::string EwsStore::next_id(const char* kind) {
  return base::base64_encode("AAMk" + m_nonce + "/" + kind + "/" + std::to_string(++m_serial));
}

// Creates the mailbox on first use and returns the same root afterwards; addresses differing only
// in ASCII case share one. Use has_mailbox to test without creating.
std::string EwsStore::mailbox_root(const std::string& address) {
  const auto key = base::ascii_lower(address);
  if (const auto it = m_mailboxes.find(key); it != m_mailboxes.end()) return it->second;
  const auto id = next_id("root");
  m_folders[id] = EwsFolder{id, "", "Top of Information Store", std::nullopt, {}, {}, {}};
  m_mailboxes[key] = id;
  return id;
}

bool EwsStore::has_mailbox(const std::string& address) const {
  return m_mailboxes.contains(base::ascii_lower(address));
}

std::string EwsStore::add_folder(const std::string& parent_id, const std::string& name,
                                 std::optional<std::string> folder_class,
                                 std::vector<std::string> permissions) {
  const auto id = next_id("folder");
  m_folders[id] =
      EwsFolder{id, parent_id, name, std::move(folder_class), std::move(permissions), {}, {}};
  // The parent must already exist, as at() throws std::out_of_range for an unknown id.
  m_folders.at(parent_id).children.push_back(id);
  // Copied once at creation, so changing the parent's mailbox later does not reach existing
  // children.
  m_folders.at(id).content_mailbox = m_folders.at(parent_id).content_mailbox;
  return id;
}

std::string EwsStore::add_item(const std::string& folder_id, const std::string& mime_text,
                               std::uint32_t flags, std::optional<std::string> received,
                               std::optional<std::string> sent) {
  EwsItem item;
  item.id = next_id("item");
  item.mime_base64 = base::base64_encode(mime_text);
  item.message_flags = flags;
  item.received = std::move(received);
  item.sent = std::move(sent);
  // This index entry and the folder's item list must agree, because item() goes through both.
  m_item_folders[item.id] = folder_id;
  m_folders.at(folder_id).items.push_back(item);
  return item.id;
}

EwsFolder* EwsStore::folder(const std::string& id) {
  const auto it = m_folders.find(id);
  return it == m_folders.end() ? nullptr : &it->second;
}

const EwsFolder* EwsStore::folder(const std::string& id) const {
  const auto it = m_folders.find(id);
  return it == m_folders.end() ? nullptr : &it->second;
}

// Matches direct children only, ignoring ASCII case. Duplicate names are not rejected by
// add_folder, so the earliest added wins.
const EwsFolder* EwsStore::child_named(const std::string& parent_id,
                                       const std::string& name) const {
  const auto* parent = folder(parent_id);
  if (parent == nullptr) return nullptr;
  for (const auto& id : parent->children) {
    // Not null-checked: add_folder stores a folder before listing its id as a child.
    const auto* candidate = folder(id);
    if (base::ascii_lower(candidate->display_name) == base::ascii_lower(name)) return candidate;
  }
  return nullptr;
}

const EwsFolder* EwsStore::folder_at(const std::string& root_id, const std::string& path) const {
  const EwsFolder* at = folder(root_id);
  std::size_t start = 0;
  // For "A/B", the first pass takes "A" and moves start to 2, the second takes "B" and stops. An
  // empty path or a trailing slash still looks up a child with an empty name, so "" does not
  // return the root.
  while (at != nullptr && start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto name =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    at = child_named(at->id, name);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return at;
}

EwsItem* EwsStore::item(const std::string& id) {
  const auto it = m_item_folders.find(id);
  if (it == m_item_folders.end()) return nullptr;
  // The index narrows the search to one folder, which is then scanned linearly; the result points
  // at the stored item, so edits through it persist.
  for (auto& candidate : m_folders.at(it->second).items) {
    if (candidate.id == id) return &candidate;
  }
  return nullptr;
}

// The delay is written as a plain millisecond count, so a caller passing 5 seconds yields 5000 in
// BackOffMilliseconds.
std::string ews_server_busy_fault(std::chrono::milliseconds back_off) {
  return R"(<?xml version="1.0" encoding="utf-8"?>)"
         R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault>)"
         R"(<faultcode xmlns:a="http://schemas.microsoft.com/exchange/services/2006/types">a:ErrorServerBusy</faultcode>)"
         R"(<faultstring xml:lang="en-US">The server cannot service this request right now. Try again later.</faultstring>)"
         R"(<detail><e:ResponseCode xmlns:e="http://schemas.microsoft.com/exchange/services/2006/errors">ErrorServerBusy</e:ResponseCode>)"
         R"(<e:Message xmlns:e="http://schemas.microsoft.com/exchange/services/2006/errors">The server cannot service this request right now. Try again later.</e:Message>)"
         R"(<t:MessageXml xmlns:t="http://schemas.microsoft.com/exchange/services/2006/types">)"
         R"(<t:Value Name="BackOffMilliseconds">)" +
         std::to_string(back_off.count()) +
         R"(</t:Value></t:MessageXml></detail></s:Fault></s:Body></s:Envelope>)";
}

}  // namespace halvora::fake
