/*
 * Makes a mail folder at the destination, or finds the one of that name when the service answers
 * that it exists. create_mail_folder posts first and turns to find_existing only on that refusal,
 * so a new folder needs no lookup. The origin it returns tells copy_messages whether the folder's
 * messages must be indexed before copying.
 */
#include "halvora/workloads/mail/mail_folder.hpp"

#include <nlohmann/json.hpp>

#include "halvora/base/json_args.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/workloads/kit/json_members.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/mail/mailbox_urls.hpp"

namespace halvora::workloads::mail {

namespace {

constexpr std::string_view k_folder_exists = "ErrorFolderExists";

// Whether a refusal is the service's 409 ErrorFolderExists.
bool is_folder_exists(const Error& refusal) {
  // Both parts are tested: a 409 with another code is a different conflict and goes back to the
  // caller as an error.
  return refusal.status == 409 && refusal.code == k_folder_exists;
}

Result<MailFolder> find_existing(const graph::Service& dest, const std::string& collection,
                                 std::string_view display_name) {
  auto found =
      graph::fetch_all_pages(dest, collection + "?$filter=displayName%20eq%20" +
                                       odata_string(display_name) + "&$select=id,displayName");
  if (!found) {
    return fail(kit::not_listed_text(kit::ListedSide::destination, "the folders of this name",
                                     found.error()));
  }
  // The first entry with a non-empty id wins. If none has one, the call fails rather than hand on
  // an empty id, which would end up in later URLs.
  for (const auto& folder : *found) {
    if (auto id = base::string_member_or(folder, "id", ""); !id.empty()) {
      return MailFolder{std::move(id), FolderOrigin::existing};
    }
  }
  return fail("The folder \"" + std::string(display_name) +
              "\" exists already but the service does not list it");
}

}  // namespace

Result<MailFolder> create_mail_folder(const graph::Service& dest, std::string_view mailbox_base,
                                      std::optional<std::string_view> parent_id,
                                      std::string_view display_name) {
  // Create and lookup share this URL, so a folder "Reports" under another parent is not mistaken
  // for this one.
  const auto collection = parent_id ? mail_folder_url(mailbox_base, *parent_id) + "/childFolders"
                                    : std::string(mailbox_base) + "/mailFolders";
  auto response =
      dest.call(net::Request::post(collection).json_body({{"displayName", display_name}}));
  if (!response) return fail(response.error());
  if (!net::is_success(response->status())) {
    auto refusal = graph::refusal(*response);
    if (is_folder_exists(refusal)) {
      return find_existing(dest, collection, display_name);
    }
    return fail(refusal);
  }
  auto reply = response->json();
  if (!reply) return fail(reply.error());
  const auto it = reply->find("id");
  // find() gives end() also for a reply that is not an object, so that case ends here too.
  if (it == reply->end() || !it->is_string()) return fail("Failed to get new folder ID");
  return MailFolder{it->get<std::string>(), FolderOrigin::created};
}

}  // namespace halvora::workloads::mail
