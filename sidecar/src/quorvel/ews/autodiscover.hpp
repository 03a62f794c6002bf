#pragma once

#include <map>
#include <string>
#include <vector>

#include "quorvel/ews/failure.hpp"
#include "quorvel/ews/transport.hpp"

namespace quorvel::ews {

// The user settings of one address as the Autodiscover service answers them: name -> value.
using UserSettings = std::map<std::string, std::string, std::less<>>;

// Asks the Autodiscover SOAP service (GetUserSettings) for `names` of the user `address`, with the
// connection's bearer token. A setting the service does not give is absent from the answer; a
// user the service does not know, or a refused request, is a failure.
EwsResult<UserSettings> get_user_settings(SoapTransport& transport, const std::string& url,
                                          const std::string& token, const std::string& side,
                                          const std::string& address,
                                          const std::vector<std::string>& names);

}  // namespace quorvel::ews
