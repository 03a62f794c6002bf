#pragma once

#include <expected>
#include <string>

#include "quorvel/ews/retry.hpp"
#include "quorvel/ews/transport.hpp"

namespace quorvel::copy {

// What every mode needs: where EWS and Autodiscover are, how to reach it, and where records and
// waits go.
struct ModeContext {
  ews::SoapTransport& transport;
  std::string endpoint;
  std::string autodiscover_url;  // GetUserSettings, for the public-folder routes
  ews::RetryPolicy policy;
};

// The tokens and addresses of one run. The destination connection impersonates and anchors on
// `dest_mailbox`, the source connection on `mailbox`.
struct RunIdentity {
  std::string source_token;
  std::string dest_token;
  std::string mailbox;
  std::string dest_mailbox;
};

// The four modes. Each reports its own failures as records; only a connection that cannot be set
// up is given back, for Main's "EWS Exception: " record.
std::expected<void, std::string> migrate_public_folders(const ModeContext& context,
                                                        const RunIdentity& who);
std::expected<void, std::string> preview_public_folders(const ModeContext& context,
                                                        const RunIdentity& who);
std::expected<void, std::string> migrate_mailbox(const ModeContext& context,
                                                 const RunIdentity& who);
std::expected<void, std::string> preview_mailbox(const ModeContext& context,
                                                 const RunIdentity& who);

}  // namespace quorvel::copy
