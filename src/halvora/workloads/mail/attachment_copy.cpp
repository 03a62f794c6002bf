/*
 * Copies one message's attachments to the message's copy in another mailbox, one after another in
 * listing order. copy() indexes what the destination already has when asked to, lists the source's
 * metadata, and hands each attachment still needed to copy_one(), which picks a route by type and,
 * for files, by listed size. A failure that concerns one attachment is recorded in the shared
 * results and the loop goes on, so the caller gets a list of outcomes rather than an error.
 */
#include "halvora/workloads/mail/attachment_copy.hpp"

#include "halvora/base/base64.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/graph/upload.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/kit/destination_index.hpp"
#include "halvora/workloads/kit/json_members.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/mail/mailbox_urls.hpp"
#include "halvora/workloads/mail/message_body.hpp"

namespace halvora::workloads::mail {

namespace {

constexpr std::string_view k_file_type = "#microsoft.graph.fileAttachment";
constexpr std::string_view k_item_type = "#microsoft.graph.itemAttachment";
constexpr std::string_view k_reference_type = "#microsoft.graph.referenceAttachment";

// The name of an attachment that has none.
constexpr const char* k_default_name = "attachment";

// Metadata only: the list never carries the contents.
constexpr std::string_view k_attachment_select = "id,name,contentType,size,isInline";

// Leaves out a member that is missing or null, so the request being built does not carry an
// explicit null.
void copy_if_present(const nlohmann::json& from, nlohmann::json& to, const char* name) {
  const auto it = from.find(name);
  if (it != from.end() && !it->is_null()) to[name] = *it;
}

// Serves a single copy() call, because that call moves m_results out to the caller. The mailbox is
// held by reference and must outlive the copier.
class AttachmentCopier {
 public:
  AttachmentCopier(const MailboxContext& mailbox, MessagePlace source, MessagePlace destination)
      : m_mailbox(mailbox),
        m_source_message(message_url(mailbox.source_base, source.folder_id, source.message_id)),
        m_destination_attachments(
            message_url(mailbox.dest_base, destination.folder_id, destination.message_id) +
            "/attachments") {}

  AttachmentResults copy(AttachmentSet which) {
    // The attachments of a name, the n-th with the n-th: those a message already has are there.
    kit::DestinationIndex present(kit::MatchRule::nth_of_name);
    if (which == AttachmentSet::missing) {
      auto listed =
          kit::index_listing(m_mailbox.scope.dest(), m_destination_attachments + "?$select=id,name",
                             std::move(present), kit::name_member("name", k_default_name));
      // Without the destination's list, an attachment already there could be sent a second time,
      // so the copy ends before the source is read.
      if (!listed) {
        m_results.not_copied.push_back(kit::not_listed_text(
            kit::ListedSide::destination, "the message's attachments", listed.error()));
        return std::move(m_results);
      }
      present = std::move(*listed);
    }
    auto listed = graph::fetch_all_pages(
        m_mailbox.scope.source(),
        m_source_message + "/attachments?$select=" + std::string(k_attachment_select));
    if (!listed) {
      m_results.not_copied.push_back(kit::not_listed_text(
          kit::ListedSide::source, "the message's attachments", listed.error()));
      return std::move(m_results);
    }
    for (const auto& attachment : *listed) {
      const auto name = base::string_member_or(attachment, "name", k_default_name);
      // An unnamed attachment goes by k_default_name both in the index and here, so the two sides
      // can meet under one name. For a fresh copy nothing was indexed, and each attachment goes on
      // to copy_one().
      if (present.find({"", name})) continue;
      copy_one(attachment);
    }
    return std::move(m_results);
  }

 private:
  void copy_one(const nlohmann::json& attachment) {
    const auto name = base::string_member_or(attachment, "name", k_default_name);
    const auto type = base::string_member_or(attachment, "@odata.type", "");
    const auto url = m_source_message + "/attachments/" +
                     net::encode_path_segment(base::string_member_or(attachment, "id", ""));
    Status copied;
    if (type == k_file_type) {
      // A listed size of 3,145,727 takes the single request, 3,145,728 the download. A missing
      // size reads as 0 and so takes the single request.
      copied = kit::count_member(attachment, "size") < k_large_attachment_size
                   ? copy_small_file(url)
                   : copy_large_file(url, attachment, name);
    } else if (type == k_item_type) {
      // A failed item is filed as a manual action, not under not_copied, which is why this branch
      // returns before the shared failure line at the end.
      if (auto item = copy_item(url, name); !item) {
        m_results.manual.push_back(
            {name, "The attached item could not be copied (" + item.error().text +
                       "): save it from the source message and attach it again"});
      }
      return;
    } else if (type == k_reference_type) {
      m_results.manual.push_back(
          {name, "A link to a file in the cloud cannot be copied: add the link again"});
      return;
    } else {
      // An attachment without "@odata.type" lands here too, with an empty kind in the text.
      copied = fail("Attachments of the kind \"" + type + "\" cannot be copied");
    }
    if (!copied) m_results.not_copied.push_back("\"" + name + "\": " + copied.error().text);
  }

  Result<nlohmann::json> read_source(const std::string& url) {
    auto response = m_mailbox.scope.source().send(net::Request::get(url));
    if (!response) return fail(response.error());
    return response->json();
  }

  Result<nlohmann::json> post(const std::string& url, const nlohmann::json& body) {
    auto response = m_mailbox.scope.dest().send(net::Request::post(url).json_body(body));
    if (!response) return fail(response.error());
    // A reply that is not JSON becomes a discarded value instead of an exception. Only the upload
    // session reads what post() gives; the other callers just check for an error.
    return nlohmann::json::parse(response->bytes().value_or(""), nullptr, false);
  }

  // The members of a file attachment that a new one is created with.
  static nlohmann::json file_body(const nlohmann::json& source) {
    nlohmann::json body = {{"@odata.type", k_file_type}};
    // Members the new attachment gets from its own mailbox, such as id, are not taken over. The
    // content is sent only if contentBytes is already in `source`.
    for (const auto* name : {"name", "contentType", "contentBytes", "isInline", "contentId"}) {
      copy_if_present(source, body, name);
    }
    return body;
  }

  Status copy_small_file(const std::string& url) {
    auto source = read_source(url);
    if (!source) return fail(source.error());
    const auto content = source->find("contentBytes");
    // Checked here because file_body() would silently leave the member out and the request would
    // go without content.
    if (content == source->end() || !content->is_string()) {
      return fail("The source sent the attachment without its content");
    }
    auto created = post(m_destination_attachments, file_body(*source));
    if (!created) return fail(created.error());
    return {};
  }

  Status copy_large_file(const std::string& url, const nlohmann::json& listed,
                         const std::string& name) {
    // A working copy of the listed members, to which the content id and, when one request is
    // enough, the content are added.
    auto metadata = listed;
    // The HTML of a message refers to an inline picture by its content id, so failing to read the
    // id fails the attachment rather than making a copy the body cannot find.
    if (kit::flag_member(listed, "isInline")) {
      // The content id belongs to file attachments only, so the list cannot select it.
      auto content_id = read_source(url + "?$select=microsoft.graph.fileAttachment/contentId");
      if (!content_id) return fail("Its content id could not be read: " + content_id.error().text);
      if (content_id->is_object()) copy_if_present(*content_id, metadata, "contentId");
    }

    auto download = m_mailbox.scope.source().call(net::Request::get(url + "/$value"));
    if (!download) return fail(download.error());
    // A refused download still arrives as a response, so its status is checked before its body
    // could be taken for the file.
    if (!net::is_success(download->status())) {
      return fail(graph::refusal(*download));
    }
    const auto length = download->content_length();
    // Everything below depends on the length: the choice of route, the check for an early end and
    // the size given to the session.
    if (!length) return fail("The source did not give the attachment's length");

    // The listed size chose this method, but the real length decides here: listed at 3,200,000
    // with 3,100,000 bytes of content, the file is read whole and sent in one request.
    if (*length < k_large_attachment_size) {
      auto bytes = download->read_up_to(static_cast<std::size_t>(*length));
      if (!bytes) return fail(bytes.error());
      // A shorter read would otherwise be posted as if it were the complete file.
      if (bytes->size() != *length) return fail("The source content ended early");
      metadata["contentBytes"] = base::base64_encode(*bytes);
      auto created = post(m_destination_attachments, file_body(metadata));
      if (!created) return fail(created.error());
      return {};
    }

    // The session is told the same length that the chunk upload gets below.
    nlohmann::json item = {{"attachmentType", "file"}, {"name", name}, {"size", *length}};
    for (const auto* member : {"contentType", "isInline", "contentId"}) {
      copy_if_present(metadata, item, member);
    }
    auto session =
        post(m_destination_attachments + "/createUploadSession", {{"AttachmentItem", item}});
    if (!session) return fail(session.error());
    const auto upload_url = base::string_member_or(*session, "uploadUrl", "");
    if (upload_url.empty()) return fail("The upload session was created without an upload URL");
    return graph::upload_response_in_chunks(m_mailbox.scope.dest().connection(),
                                            std::move(*download), upload_url, *length);
  }

  Status copy_item(const std::string& url, const std::string& name) {
    // Graph gives the attached item itself only when it is expanded.
    auto source = read_source(url + "?$expand=microsoft.graph.itemAttachment/item");
    if (!source) return fail(source.error());
    const auto item_member = source->find("item");
    if (item_member == source->end() || !item_member->is_object()) {
      return fail("the source sent the attachment without its item");
    }
    const auto& item = *item_member;
    nlohmann::json body = {
        {"@odata.type", k_item_type}, {"name", name}, {"item", embedded_item_body(item)}};
    copy_if_present(*source, body, "isInline");
    auto created = post(m_destination_attachments, body);
    if (!created) return fail(created.error());
    // The item has been created by now, so its own attachments are filed for manual action while
    // the copy still counts as done.
    if (kit::flag_member(item, "hasAttachments")) {
      m_results.manual.push_back(
          {name, "The attached item was copied without its own attachments: attach them again"});
    }
    return {};
  }

  const MailboxContext& m_mailbox;
  const std::string m_source_message;
  const std::string m_destination_attachments;
  AttachmentResults m_results;
};

}  // namespace

AttachmentResults copy_attachments(const MailboxContext& mailbox, MessagePlace source,
                                   MessagePlace destination, AttachmentSet which) {
  return AttachmentCopier(mailbox, source, destination).copy(which);
}

}  // namespace halvora::workloads::mail
