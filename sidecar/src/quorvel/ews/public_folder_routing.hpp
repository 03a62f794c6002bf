#pragma once

#include <map>
#include <optional>
#include <string>

#include "quorvel/ews/failure.hpp"
#include "quorvel/ews/transport.hpp"

namespace quorvel::ews {

// Where Exchange Online sends a public-folder request: the X-AnchorMailbox and
// X-PublicFolderMailbox values.
struct Route {
  std::string anchor;
  std::string public_folder_mailbox;
};

// The routes of one tenant side's public-folder requests. Hierarchy requests go to the user's
// public-folder hierarchy mailbox (Autodiscover's PublicFolderInformation and
// InternalRpcClientServer); content requests go to the mailbox that holds the folder's content,
// found by Autodiscover from "{replica GUID}@{domain}". Each answer is asked once and kept for the
// run.
class PublicFolderRouter {
 public:
  PublicFolderRouter(SoapTransport& transport, std::string autodiscover_url, std::string token,
                     std::string mailbox, std::string side);

  EwsResult<Route> hierarchy();
  // `replica_guid`: the GUID that the folder's replica list names.
  EwsResult<Route> content(const std::string& replica_guid);

 private:
  SoapTransport& m_transport;
  std::string m_url;
  std::string m_token;
  std::string m_mailbox;
  std::string m_side;
  std::optional<Route> m_hierarchy;
  std::map<std::string, Route, std::less<>> m_content;
};

}  // namespace quorvel::ews
