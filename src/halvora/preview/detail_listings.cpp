/*
 * Lists the signed-in user's mail folders, and the channels and members of a team, as small JSON
 * values. Both calls read their arguments before sending anything, fetch objects through `get_all`
 * and keep only a few members of each. The first failure ends the call, so a caller gets a whole
 * result or an error, never a partial list.
 */
#include "halvora/preview/detail_listings.hpp"

#include "halvora/base/json_args.hpp"
#include "halvora/net/url.hpp"
#include "halvora/preview/preview_records.hpp"

namespace halvora::preview {

namespace {

// A count stored in 32 bits: its low 32 bits.
std::uint32_t count_32(const nlohmann::json& folder, std::string_view member) {
  // The cast wraps and does not clamp: 4294967297 becomes 1.
  return static_cast<std::uint32_t>(count_or_zero(folder, member));
}

// Keeps the order of the answer and adds one entry per object, using the fallback for a missing
// name, so the length of the array is also the number of objects.
Result<nlohmann::ordered_json> display_names(const Services& services, const std::string& url,
                                             const std::string& token, const char* fallback) {
  auto objects = get_all(services, url, token);
  if (!objects) return fail(std::move(objects.error()));
  auto names = nlohmann::ordered_json::array();
  for (const auto& object : *objects)
    names.push_back(base::string_member_or(object, "displayName", fallback));
  return names;
}

}  // namespace

Result<nlohmann::ordered_json> fetch_mail_folders(const base::CommandArgs& args,
                                                  const Services& services) {
  auto token = args.text("token");
  if (!token) return fail(std::move(token.error()));
  // Checked before the request because "/me" stands for a signed-in user, which an application
  // token does not have.
  if (is_application_token(*token)) return fail(delegated_sign_in_needed());
  auto folders = get_all(services, services.settings.graph_url + "/v1.0/me/mailFolders?$top=100",
                         *token, {}, me_refusal);
  if (!folders) return fail(std::move(folders.error()));
  auto list = nlohmann::ordered_json::array();
  for (const auto& folder : *folders) {
    // Each inner pair starts with a string, which makes the JSON library build an object here and
    // not an array of arrays.
    list.push_back({{"id", base::string_member_or(folder, "id", "")},
                    {"display_name", base::string_member_or(folder, "displayName", "Unknown")},
                    {"unread_item_count", count_32(folder, "unreadItemCount")},
                    {"total_item_count", count_32(folder, "totalItemCount")}});
  }
  return list;
}

Result<nlohmann::ordered_json> fetch_team_details(const base::CommandArgs& args,
                                                  const Services& services) {
  auto token = args.text("token");
  if (!token) return fail(std::move(token.error()));
  auto team_id = args.text("teamId");
  if (!team_id) return fail(std::move(team_id.error()));
  const auto graph = services.settings.graph_url + "/v1.0";
  // The id comes from the caller and goes into two paths; encoded, "a/b" becomes "a%2Fb" and stays
  // one segment.
  const auto id = net::encode_path_segment(*team_id);
  auto channels =
      display_names(services, graph + "/teams/" + id + "/channels", *token, "Unnamed Channel");
  // Returning here means the members are not requested once the channels have failed.
  if (!channels) return fail(std::move(channels.error()));
  // In Microsoft Graph a team has the same id as its group, so the id of the channels request also
  // finds the members under "/groups".
  auto members =
      display_names(services, graph + "/groups/" + id + "/members", *token, "Unknown Member");
  if (!members) return fail(std::move(members.error()));
  return nlohmann::ordered_json{{"channels", std::move(*channels)},
                                {"members", std::move(*members)}};
}

}  // namespace halvora::preview
