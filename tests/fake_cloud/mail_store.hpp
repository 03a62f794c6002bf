#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "blob.hpp"
#include "tenant.hpp"

namespace halvora::fake {

// One attachment of a message: a file (with its content), an attached item (a message, event or
// contact as JSON) or a link to a file in the cloud.
struct MailAttachment {
  enum class Kind { file, item, reference };

  std::string id;
  Kind kind = Kind::file;
  std::string name;
  std::string content_type;
  bool is_inline = false;
  std::string content_id;
  std::optional<Blob> content;  // files
  nlohmann::json item;          // attached items
  std::string source_url;       // links

  // The listed size: like the real service, the content plus the attachment's own properties,
  // so it is never the length of the content.
  std::uint64_t size() const;
  std::string odata_type() const;
  // Every member but the content and the attached item.
  nlohmann::json metadata() const;
};

struct MailMessage {
  std::string id;
  std::string user_id;
  std::string folder_id;
  // What the service shows of it: subject, body, recipients, isRead, isDraft, dates, ...
  nlohmann::json properties = nlohmann::json::object();
  // Extended properties by their id as given ("Integer 0x0E07", "String {guid} Name X").
  std::map<std::string, std::string> extended;
  std::vector<MailAttachment> attachments;
  std::uint64_t changed = 0;  // the store's change count at its last change

  // Inline attachments do not count, as in the real service.
  bool has_attachments() const;
  nlohmann::json to_json() const;
};

struct MailFolderRecord {
  std::string id;
  std::string user_id;
  std::string display_name;
  std::string parent_id;   // "" for the root of a mailbox or of an archive mailbox
  std::string well_known;  // "msgfolderroot", "inbox", "archivemsgfolderroot", ... or ""
};

// A message that was deleted or moved away: delta passes report it as "@removed".
struct RemovedMessage {
  std::string id;
  std::string folder_id;
  std::uint64_t changed = 0;
};

// The mailboxes of one tenant, with the rules of the real service that a client must respect.
// A user's mailbox comes into being with its default folders on first use.
class MailStore {
 public:
  // The id of a folder given by id or well-known name ("inbox"); nothing when there is none
  // (the archive root exists only after enable_archive).
  std::optional<std::string> resolve_folder(const std::string& user_id, const std::string& folder);
  MailFolderRecord* folder(const std::string& id);
  std::vector<const MailFolderRecord*> children(const std::string& user_id,
                                                const std::string& parent_id);
  // Creates a folder; refuses nothing (tests build their sources with it).
  std::string add_folder(const std::string& user_id, const std::string& parent_id,
                         const std::string& display_name);
  // The archive mailbox of a user, with its root folder; gives the root's id.
  std::string enable_archive(const std::string& user_id);

  // Stores a message as given (a test's source message, or one the routes created).
  MailMessage& add_message(const std::string& user_id, const std::string& folder_id,
                           nlohmann::json properties);
  MailMessage* message(const std::string& id);
  // The messages of a folder, newest received first (the service's order).
  std::vector<const MailMessage*> messages_in(const std::string& folder_id) const;
  // Every message of a user's mailboxes, newest received first.
  std::vector<const MailMessage*> messages_of(const std::string& user_id) const;
  // Changes members of a message, as a user would at the source.
  void change_message(const std::string& id, const nlohmann::json& changes);
  void delete_message(const std::string& id);
  // Marks a message changed now (after a route changed it in place).
  void touch(MailMessage& message);
  MailAttachment& add_attachment(MailMessage& message, MailAttachment attachment);

  // Delta state: every change counts one; removed messages are remembered.
  std::uint64_t change_count() const { return m_changes; }
  const std::vector<RemovedMessage>& removed() const { return m_removed; }
  // The generation of delta tokens; links of an older one have expired (410).
  std::uint64_t delta_generation() const { return m_generation; }
  void expire_delta_links() { ++m_generation; }
  // How many messages the first round of a delta with a $filter lists at most: the service's
  // 5,000, or less for a test that crosses it.
  std::size_t filtered_delta_limit() const { return m_filtered_delta_limit; }
  void set_filtered_delta_limit(std::size_t limit) { m_filtered_delta_limit = limit; }

 private:
  void ensure_mailbox(const std::string& user_id);
  std::vector<const MailMessage*> newest_first(
      const std::function<bool(const MailMessage&)>& wanted) const;
  std::string next_id(const char* prefix);

  std::map<std::string, MailFolderRecord> m_folders;
  std::map<std::string, MailMessage> m_messages;
  std::vector<RemovedMessage> m_removed;
  std::map<std::string, bool> m_mailboxes;
  std::uint64_t m_next_id = 1;
  std::uint64_t m_changes = 0;
  std::uint64_t m_generation = 1;
  std::size_t m_filtered_delta_limit = 5000;
};

// The mailbox settings that "{user}/mailboxSettings" gives for `user_id` ("me" for the
// signed-in user) instead of the defaults of a new mailbox.
void set_mailbox_settings(Tenant& tenant, const std::string& user_id,
                          const nlohmann::json& settings);

}  // namespace halvora::fake
