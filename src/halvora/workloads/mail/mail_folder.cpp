#include "halvora/workloads/mail/mail_folder.hpp"

#include <nlohmann/json.hpp>

#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/workloads/mail/mailbox_urls.hpp"

namespace halvora::workloads::mail {

namespace {

constexpr std::string_view k_folder_exists = "ErrorFolderExists";

bool is_folder_exists(net::Response& response, std::string& refusal) {
  refusal = graph::refusal_text(response);
  if (response.status() != 409) return false;
  // The refusal text ends with the body: {"error":{"code":"ErrorFolderExists",...}}.
  const auto body_start = refusal.find('{');
  if (body_start == std::string::npos) return false;
  const auto body = nlohmann::json::parse(refusal.substr(body_start), nullptr, false);
  if (!body.is_object() || !body.contains("error") || !body["error"].is_object()) return false;
  const auto code = body["error"].find("code");
  return code != body["error"].end() && code->is_string() && *code == k_folder_exists;
}

Result<MailFolder> find_existing(const graph::Connection& connection,
                                 auth::SharedCredential& credential, const std::string& collection,
                                 std::string_view display_name) {
  auto found = graph::fetch_all_pages(connection, credential,
                                      collection + "?$filter=displayName%20eq%20" +
                                          odata_string(display_name) + "&$select=id,displayName");
  if (!found) {
    return fail("The folder \"" + std::string(display_name) +
                "\" exists already and could not be looked up: " + found.error());
  }
  for (const auto& folder : *found) {
    if (folder.is_object() && folder.contains("id") && folder["id"].is_string()) {
      return MailFolder{folder["id"].get<std::string>(), FolderOrigin::existing};
    }
  }
  return fail("The folder \"" + std::string(display_name) +
              "\" exists already but the service does not list it");
}

}  // namespace

Result<MailFolder> create_mail_folder(const graph::Connection& connection,
                                      auth::SharedCredential& credential,
                                      std::string_view mailbox_base,
                                      std::optional<std::string_view> parent_id,
                                      std::string_view display_name) {
  const auto collection = parent_id ? mail_folder_url(mailbox_base, *parent_id) + "/childFolders"
                                    : std::string(mailbox_base) + "/mailFolders";
  const auto token = auth::get_valid_token(credential).value_or(base::Secret());
  auto request =
      net::Request::post(collection).bearer(token).json_body({{"displayName", display_name}});
  auto response = graph::send_until_answered(connection, request);
  if (!response) return fail(response.error());
  if (response->status() < 200 || response->status() > 299) {
    std::string refusal;
    if (is_folder_exists(*response, refusal)) {
      return find_existing(connection, credential, collection, display_name);
    }
    return fail(refusal);
  }
  auto reply = response->json();
  if (!reply) return fail(reply.error());
  if (!reply->is_object() || !reply->contains("id") || !(*reply)["id"].is_string()) {
    return fail("Failed to get new folder ID");
  }
  return MailFolder{(*reply)["id"].get<std::string>(), FolderOrigin::created};
}

}  // namespace halvora::workloads::mail
