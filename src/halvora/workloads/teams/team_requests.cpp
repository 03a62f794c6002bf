/*
 * Sends the Graph requests of one team and turns each answer into a value or an error for the
 * caller to check. URLs start from the root given at construction, so a copy between two sides
 * holds one object for each. Making a channel can take two stages: when the service accepts the
 * request without finishing it, the operation it names is polled, with pauses through the caller's
 * sleeper, until it gives the channel's id, reports failure or runs out of checks.
 */
#include "halvora/workloads/teams/team_requests.hpp"

#include <chrono>
#include <utility>

#include "halvora/base/json_args.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/net/request.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/net/url.hpp"

namespace halvora::workloads::teams {

namespace {

// How often, and how far apart, the operation that makes a shared channel is asked about.
constexpr int k_operation_checks = 30;
// The first check comes without a pause, so 30 checks hold 29 pauses: an unfinished operation is
// given up after 145 seconds plus the time of the requests themselves.
constexpr std::chrono::seconds k_operation_pause{5};

}  // namespace

TeamRequests::TeamRequests(graph::Service service, std::string graph_root, std::string team_id)
    : m_service(std::move(service)), m_root(std::move(graph_root)), m_team_id(std::move(team_id)) {}

std::string TeamRequests::team_url() const {
  return m_root + "/teams/" + net::encode_path_segment(m_team_id);
}

std::string TeamRequests::channel_url(const std::string& channel_id) const {
  return team_url() + "/channels/" + net::encode_path_segment(channel_id);
}

// The status decides among three ends: a success gives false and changes nothing, a 404 leads to
// the PUT and gives true, and any other status, such as 403, is returned as an error, so a team
// that merely cannot be read is not taken for a missing one.
Result<bool> TeamRequests::ensure_team() const {
  auto answer = m_service.call(net::Request::get(team_url()));
  if (!answer) return std::unexpected(answer.error());
  if (net::is_success(answer->status())) return false;
  if (answer->status() != 404) return std::unexpected(graph::refusal(*answer));
  // A team shares the id of its group, which is why the team id is used under "/groups/" here. The
  // empty object asks for no settings of its own.
  auto made = m_service.send(
      net::Request::put(m_root + "/groups/" + net::encode_path_segment(m_team_id) + "/team")
          .json_body(nlohmann::json::object()));
  if (!made) return std::unexpected(made.error());
  return true;
}

Result<std::vector<nlohmann::json>> TeamRequests::channels() const {
  return graph::fetch_all_pages(m_service, team_url() + "/channels");
}

Result<std::vector<nlohmann::json>> TeamRequests::messages(const std::string& channel_id) const {
  return graph::fetch_all_pages(m_service, channel_url(channel_id) + "/messages");
}

Result<std::vector<nlohmann::json>> TeamRequests::channel_members(
    const std::string& channel_id) const {
  return graph::fetch_all_pages(m_service, channel_url(channel_id) + "/members");
}

Result<std::string> TeamRequests::create_channel(const nlohmann::json& body,
                                                 base::Sleeper& sleeper) const {
  auto answer = m_service.send(net::Request::post(team_url() + "/channels").json_body(body));
  if (!answer) return std::unexpected(answer.error());
  // A 202 means accepted but not finished, so the new id has to come from the operation named in
  // the header instead of from this answer's body.
  if (answer->status() == 202) {
    const auto location = answer->header("Location");
    if (!location) return std::unexpected(Error("The service gave no operation to follow"));
    return follow_operation(*location, sleeper);
  }
  auto channel = answer->json();
  if (!channel) return std::unexpected(channel.error());
  auto id = base::string_member(*channel, "id");
  if (!id || id->empty()) return std::unexpected(Error("The created channel has no id"));
  return *id;
}

// The operation's address is relative to the Graph endpoint ("/teams('...')/operations('...')");
// anything else would send the token elsewhere and is not followed.
Result<std::string> TeamRequests::follow_operation(const std::string& location,
                                                   base::Sleeper& sleeper) const {
  if (!location.starts_with("/") || location.starts_with("//")) {
    return std::unexpected(Error("The service named an operation outside Graph: " + location));
  }
  for (int check = 0; check < k_operation_checks; ++check) {
    if (check > 0) sleeper.sleep_for(k_operation_pause);
    auto operation = m_service.get(m_root + location);
    if (!operation) return std::unexpected(operation.error());
    // A missing status reads as "" and, like any value other than the two final ones, leads to
    // another check. A check that itself fails ends the wait at once with its error.
    const auto status = base::string_member(*operation, "status").value_or("");
    if (status == "succeeded") {
      auto id = base::string_member(*operation, "targetResourceId");
      if (!id || id->empty()) return std::unexpected(Error("The operation named no channel"));
      return *id;
    }
    if (status == "failed") {
      // value() throws on JSON that is not an object, so the type is tested first and null stands
      // in for the error.
      const auto error =
          operation->is_object() ? operation->value("error", nlohmann::json()) : nlohmann::json();
      return std::unexpected(Error("The channel could not be created: " +
                                   base::string_member(error, "message").value_or("no reason")));
    }
  }
  return std::unexpected(Error("The channel was still being created after " +
                               std::to_string(k_operation_checks) + " checks"));
}

// The roles array is sent in both cases: ["owner"] for an owner, [] for a plain member. The user
// is bound by a URL under this object's own root.
nlohmann::json TeamRequests::member_binding(const std::string& user_id, bool owner) const {
  return {{"@odata.type", "#microsoft.graph.aadUserConversationMember"},
          {"roles", owner ? nlohmann::json::array({"owner"}) : nlohmann::json::array()},
          {"user@odata.bind", m_root + "/users(" + net::odata_literal(user_id) + ")"}};
}

Status TeamRequests::add_channel_member(const std::string& channel_id, const std::string& user_id,
                                        bool owner) const {
  auto added = m_service.post(channel_url(channel_id) + "/members", member_binding(user_id, owner));
  if (!added) return std::unexpected(added.error());
  return {};
}

Result<TeamRequests::FilesFolder> TeamRequests::files_folder(const std::string& channel_id) const {
  auto folder = m_service.get(channel_url(channel_id) + "/filesFolder");
  if (!folder) return std::unexpected(folder.error());
  auto id = base::string_member(*folder, "id");
  const auto parent =
      folder->is_object() ? folder->value("parentReference", nlohmann::json()) : nlohmann::json();
  auto drive_id = base::string_member(parent, "driveId");
  // Both ids must be present and not empty, since the caller addresses the files by them. The
  // drive id is encoded into its URL here, while the folder id is handed on exactly as the service
  // gave it.
  if (!id || id->empty() || !drive_id || drive_id->empty()) {
    return std::unexpected(Error("The channel's files folder names no drive"));
  }
  return FilesFolder{m_root + "/drives/" + net::encode_path_segment(*drive_id), *id};
}

}  // namespace halvora::workloads::teams
