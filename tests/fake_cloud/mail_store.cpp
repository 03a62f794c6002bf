/*
 * Keeps the folders, messages and attachments of fake mailboxes in maps keyed by id, and shows
 * them as Graph-shaped JSON. Folder lookups create a user's mailbox on first use, while message
 * calls store the owner and folder they are given without checking either. One counter numbers all
 * ids, and a second one stamps each changed or deleted message, so a delta pass can tell what
 * happened after a given count. Code that edits a message through a returned pointer or reference
 * has to call touch itself, or the edit leaves no trace in that count.
 */
#include "mail_store.hpp"

#include <algorithm>

#include "halvora/base/ascii.hpp"

namespace halvora::fake {

namespace {

// What an attachment counts beyond its content in the listed size.
constexpr std::uint64_t k_attachment_overhead = 180;

struct DefaultFolder {
  const char* well_known;
  const char* display_name;
};
constexpr DefaultFolder k_default_folders[] = {
    {"inbox", "Inbox"},          {"drafts", "Drafts"},
    {"sentitems", "Sent Items"}, {"deleteditems", "Deleted Items"},
    {"junkemail", "Junk Email"}, {"archive", "Archive"},
    {"outbox", "Outbox"}};

}  // namespace

std::uint64_t MailAttachment::size() const {
  // A file "a.txt" of type "text/plain" whose content has size 3 is listed with 180 + 5 + 10 + 3 =
  // 198.
  std::uint64_t size = k_attachment_overhead + name.size() + content_type.size();
  if (content) size += content->size();
  // An attached item counts with the length of its compact JSON text; dump() throws when a string
  // in it is not valid UTF-8.
  if (kind == Kind::item) size += item.dump().size();
  return size;
}

std::string MailAttachment::odata_type() const {
  switch (kind) {
    case Kind::file:
      return "#microsoft.graph.fileAttachment";
    case Kind::item:
      return "#microsoft.graph.itemAttachment";
    case Kind::reference:
      return "#microsoft.graph.referenceAttachment";
  }
  return {};
}

nlohmann::json MailAttachment::metadata() const {
  nlohmann::json json = {
      {"@odata.type", odata_type()},
      {"id", id},
      {"lastModifiedDateTime", "2024-01-01T00:00:00Z"},
      {"name", name},
      {"contentType", content_type.empty() ? nlohmann::json() : nlohmann::json(content_type)},
      {"size", size()},
      {"isInline", is_inline}};
  if (kind == Kind::file) {
    json["contentId"] = content_id.empty() ? nlohmann::json() : nlohmann::json(content_id);
    json["contentLocation"] = nullptr;
  }
  return json;
}

bool MailMessage::has_attachments() const {
  return std::ranges::any_of(attachments, [](const MailAttachment& a) { return !a.is_inline; });
}

nlohmann::json MailMessage::to_json() const {
  // The members set below replace any of the same name in the properties, so a stored "id" or
  // "hasAttachments" does not show through.
  auto json = properties;
  json["id"] = id;
  json["parentFolderId"] = folder_id;
  json["hasAttachments"] = has_attachments();
  json["changeKey"] = "ck" + std::to_string(changed);
  json["conversationId"] = "conversation-" + id;
  return json;
}

void MailStore::ensure_mailbox(const std::string& user_id) {
  if (m_mailboxes.contains(user_id)) return;
  m_mailboxes[user_id] = true;
  // The root comes first because the default folders need its id as their parent. In a fresh store
  // it is folder-1, the inbox folder-2 and the outbox folder-8.
  const auto root = next_id("folder-");
  m_folders[root] = {root, user_id, "Top of Information Store", "", "msgfolderroot"};
  for (const auto& folder : k_default_folders) {
    const auto id = next_id("folder-");
    m_folders[id] = {id, user_id, folder.display_name, root, folder.well_known};
  }
}

std::string MailStore::next_id(const char* prefix) { return prefix + std::to_string(m_next_id++); }

std::optional<std::string> MailStore::resolve_folder(const std::string& user_id,
                                                     const std::string& folder) {
  ensure_mailbox(user_id);
  // An exact id goes before a well-known name, and the id of another user's folder ends the search
  // with nothing.
  if (const auto it = m_folders.find(folder); it != m_folders.end()) {
    if (it->second.user_id == user_id) return folder;
    return std::nullopt;
  }
  for (const auto& [id, record] : m_folders) {
    if (record.user_id == user_id && !record.well_known.empty() &&
        base::equals_ignoring_case(record.well_known, folder)) {
      return id;
    }
  }
  return std::nullopt;
}

MailFolderRecord* MailStore::folder(const std::string& id) {
  const auto it = m_folders.find(id);
  return it == m_folders.end() ? nullptr : &it->second;
}

std::vector<const MailFolderRecord*> MailStore::children(const std::string& user_id,
                                                         const std::string& parent_id) {
  ensure_mailbox(user_id);
  std::vector<const MailFolderRecord*> found;
  for (const auto& [id, record] : m_folders) {
    // Root folders have an empty parent id; the last test keeps a request for the children of ""
    // from listing them.
    if (record.user_id == user_id && record.parent_id == parent_id && !parent_id.empty()) {
      found.push_back(&record);
    }
  }
  // In the order they were made.
  std::ranges::sort(found, [](const auto* a, const auto* b) {
    // The number is compared, not the text, which would put folder-10 before folder-2.
    return std::stoull(a->id.substr(a->id.find('-') + 1)) <
           std::stoull(b->id.substr(b->id.find('-') + 1));
  });
  return found;
}

std::string MailStore::add_folder(const std::string& user_id, const std::string& parent_id,
                                  const std::string& display_name) {
  ensure_mailbox(user_id);
  const auto id = next_id("folder-");
  m_folders[id] = {id, user_id, display_name, parent_id, ""};
  return id;
}

std::string MailStore::enable_archive(const std::string& user_id) {
  // A second call finds the root by its well-known name and gives the same id. The lookup also
  // makes the main mailbox if it was not there yet.
  if (auto existing = resolve_folder(user_id, "archivemsgfolderroot")) return *existing;
  const auto id = next_id("folder-");
  m_folders[id] = {id, user_id, "Top of Archive", "", "archivemsgfolderroot"};
  return id;
}

MailMessage& MailStore::add_message(const std::string& user_id, const std::string& folder_id,
                                    nlohmann::json properties) {
  const auto id = next_id("message-");
  // The reference given back points into the map, so it stays valid while other messages come and
  // go, until this one is deleted.
  auto& message = m_messages[id];
  message.id = id;
  message.user_id = user_id;
  message.folder_id = folder_id;
  message.properties = std::move(properties);
  touch(message);
  return message;
}

MailMessage* MailStore::message(const std::string& id) {
  const auto it = m_messages.find(id);
  return it == m_messages.end() ? nullptr : &it->second;
}

std::vector<const MailMessage*> MailStore::messages_in(const std::string& folder_id) const {
  return newest_first([&](const MailMessage& message) { return message.folder_id == folder_id; });
}

std::vector<const MailMessage*> MailStore::messages_of(const std::string& user_id) const {
  return newest_first([&](const MailMessage& message) { return message.user_id == user_id; });
}

std::vector<const MailMessage*> MailStore::newest_first(
    const std::function<bool(const MailMessage&)>& wanted) const {
  // Each message's time is read once: large folders are sorted on every listing.
  std::vector<std::pair<std::string, const MailMessage*>> by_time;
  for (const auto& [id, message] : m_messages) {
    // A message without a received time counts as "" and so comes last; one whose time is not a
    // string makes value() throw.
    if (wanted(message))
      by_time.emplace_back(message.properties.value("receivedDateTime", ""), &message);
  }
  std::ranges::sort(by_time, [](const auto& a, const auto& b) {
    // Times are compared as text, which follows the clock as long as they share one format. The id
    // decides between equal times, so repeated listings agree.
    return a.first != b.first ? a.first > b.first : a.second->id < b.second->id;
  });
  std::vector<const MailMessage*> found;
  found.reserve(by_time.size());
  for (const auto& [time, message] : by_time) found.push_back(message);
  return found;
}

void MailStore::change_message(const std::string& id, const nlohmann::json& changes) {
  // An unknown id throws std::out_of_range here, whereas delete_message ignores one.
  auto& message = m_messages.at(id);
  // In a merge patch a null removes the member, objects are merged member by member and arrays are
  // replaced whole.
  message.properties.merge_patch(changes);
  touch(message);
}

void MailStore::delete_message(const std::string& id) {
  const auto it = m_messages.find(id);
  if (it == m_messages.end()) return;
  // Recorded before the erase, which destroys the folder id copied here.
  m_removed.push_back({id, it->second.folder_id, ++m_changes});
  m_messages.erase(it);
}

void MailStore::touch(MailMessage& message) { message.changed = ++m_changes; }

MailAttachment& MailStore::add_attachment(MailMessage& message, MailAttachment attachment) {
  attachment.id = next_id("attachment-");
  // The vector may move its elements, so references from earlier calls for this message must not
  // be used afterwards.
  message.attachments.push_back(std::move(attachment));
  touch(message);
  return message.attachments.back();
}

}  // namespace halvora::fake
