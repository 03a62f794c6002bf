/*
 * Works out, through Autodiscover, which mailboxes public-folder requests have to name in their
 * routing headers. Connection asks for the hierarchy route for folder requests and for a content
 * route, keyed by replica GUID, for item requests. Both answers are kept after the first success,
 * and a failure is not stored, so the next request asks again.
 */
#include "quorvel/ews/public_folder_routing.hpp"

#include "quorvel/ews/autodiscover.hpp"

namespace quorvel::ews {

namespace {

std::unexpected<Failure> missing(const std::string& what, const std::string& address) {
  return failure(Failure::Kind::response_error, "",
                 "Autodiscover gave no " + what + " for " + address +
                     "; public folders cannot be reached without it");
}

}  // namespace

PublicFolderRouter::PublicFolderRouter(SoapTransport& transport, std::string autodiscover_url,
                                       std::string token, std::string mailbox, std::string side)
    : m_transport(transport),
      m_url(std::move(autodiscover_url)),
      m_token(std::move(token)),
      m_mailbox(std::move(mailbox)),
      m_side(std::move(side)) {}

EwsResult<Route> PublicFolderRouter::hierarchy() {
  if (m_hierarchy) return *m_hierarchy;
  auto settings = get_user_settings(m_transport, m_url, m_token, m_side, m_mailbox,
                                    {"PublicFolderInformation", "InternalRpcClientServer"});
  if (!settings) return std::unexpected(settings.error());
  const auto anchor = settings->find("PublicFolderInformation");
  if (anchor == settings->end()) return missing("public-folder information", m_mailbox);
  const auto mailbox = settings->find("InternalRpcClientServer");
  if (mailbox == settings->end()) return missing("public-folder mailbox", m_mailbox);
  // Set only when both settings were found, so a half-filled route is never kept.
  m_hierarchy = Route{anchor->second, mailbox->second};
  return *m_hierarchy;
}

EwsResult<Route> PublicFolderRouter::content(const std::string& replica_guid) {
  if (const auto known = m_content.find(replica_guid); known != m_content.end()) {
    return known->second;
  }
  const auto at = m_mailbox.rfind('@');
  // Joins the GUID to everything from the last '@' of the mailbox: GUID G and mailbox "a@b" give
  // "G@b". A mailbox without '@' leaves the GUID alone.
  const std::string address =
      replica_guid + (at == std::string::npos ? std::string() : m_mailbox.substr(at));
  auto settings =
      get_user_settings(m_transport, m_url, m_token, m_side, address, {"AutoDiscoverSMTPAddress"});
  if (!settings) return std::unexpected(settings.error());
  const auto smtp = settings->find("AutoDiscoverSMTPAddress");
  if (smtp == settings->end()) return missing("content mailbox", address);
  // The one SMTP address serves as anchor and as public-folder mailbox.
  return m_content.emplace(replica_guid, Route{smtp->second, smtp->second}).first->second;
}

}  // namespace quorvel::ews
