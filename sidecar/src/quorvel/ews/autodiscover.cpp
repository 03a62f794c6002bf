/*
 * Asks Autodiscover for settings of one user in a single SOAP request and sorts the reply into a
 * map or a typed failure. The checks run from the outside in: transport, HTTP status, SOAP body,
 * error of the whole response, error of the user, and only then the settings. The request is sent
 * once per call, so repeating it after a transient or throttled failure is up to the caller.
 */
#include "quorvel/ews/autodiscover.hpp"

#include "quorvel/ews/xml.hpp"

namespace quorvel::ews {

namespace {

// Answers are matched by this URI, and the envelope spells it again for the a: prefix, so the two
// have to stay equal.
constexpr std::string_view k_autodiscover_ns =
    "http://schemas.microsoft.com/exchange/2010/Autodiscover";

std::string text_in(const pugi::xml_node& parent, std::string_view local) {
  return child(parent, k_autodiscover_ns, local).text().as_string();
}

// An error code other than NoError, with its message, as a failure that is not retried.
std::optional<Failure> refusal(const pugi::xml_node& node, const std::string& address) {
  // A missing ErrorCode reads as an empty text and counts as no error. With ErrorCode InvalidUser
  // and no ErrorMessage, the code fills both places: "(InvalidUser): InvalidUser".
  const std::string code = text_in(node, "ErrorCode");
  if (code.empty() || code == "NoError") return std::nullopt;
  std::string message = text_in(node, "ErrorMessage");
  if (message.empty()) message = code;
  return Failure{Failure::Kind::response_error,
                 code,
                 "Autodiscover refused " + address + " (" + code + "): " + message,
                 {}};
}

}  // namespace

EwsResult<UserSettings> get_user_settings(SoapTransport& transport, const std::string& url,
                                          const std::string& token, const std::string& side,
                                          const std::string& address,
                                          const std::vector<std::string>& names) {
  std::string settings;
  // Escaped, like the url and the address below, because a character such as & would break the
  // XML.
  for (const auto& name : names) settings += "<a:Setting>" + xml_escape(name) + "</a:Setting>";
  const std::string envelope =
      R"(<?xml version="1.0" encoding="utf-8"?>)"
      R"(<soap:Envelope xmlns:a="http://schemas.microsoft.com/exchange/2010/Autodiscover")"
      R"( xmlns:wsa="http://www.w3.org/2005/08/addressing")"
      R"( xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)"
      R"(<soap:Header><a:RequestedServerVersion>Exchange2013</a:RequestedServerVersion>)"
      R"(<wsa:Action>http://schemas.microsoft.com/exchange/2010/Autodiscover/Autodiscover/GetUserSettings</wsa:Action>)"
      R"(<wsa:To>)" +
      xml_escape(url) +
      R"(</wsa:To></soap:Header><soap:Body><a:GetUserSettingsRequestMessage>)"
      R"(<a:Request><a:Users><a:User><a:Mailbox>)" +
      xml_escape(address) + R"(</a:Mailbox></a:User></a:Users><a:RequestedSettings>)" + settings +
      R"(</a:RequestedSettings></a:Request></a:GetUserSettingsRequestMessage></soap:Body></soap:Envelope>)";
  const Headers headers = {{"Content-Type", "text/xml; charset=utf-8"},
                           {"Accept", "text/xml"},
                           {"Authorization", "Bearer " + token},
                           {"X-AnchorMailbox", address}};
  const HttpReply reply = transport.post(url, headers, envelope);
  if (!reply.transport_error.empty()) {
    return failure(Failure::Kind::transient, "", "Autodiscover: " + reply.transport_error);
  }
  // 401 and 503 are split off before the body is parsed, because they have failure kinds of their
  // own; any other status but 200 ends up as transient below.
  if (reply.status == 401) return token_refused(side);
  if (reply.status == 503) {
    return failure(Failure::Kind::throttled, "HTTP 503", "Autodiscover is unavailable (HTTP 503)");
  }
  pugi::xml_document answer;
  const bool parsed = parse_answer(answer, reply.body);
  // A body that does not parse leaves an empty node here, so the lookups below find no Response
  // and the reply is reported as transient with its status, even for HTTP 200.
  const auto body = parsed ? child(answer.document_element(), k_soap_ns, "Body") : pugi::xml_node();
  const auto response = child(child(body, k_autodiscover_ns, "GetUserSettingsResponseMessage"),
                              k_autodiscover_ns, "Response");
  if (reply.status != 200 || !response) {
    return failure(
        Failure::Kind::transient, "HTTP " + std::to_string(reply.status),
        "Autodiscover gave no GetUserSettings answer (HTTP " + std::to_string(reply.status) + ")");
  }
  if (auto refused = refusal(response, address)) return std::unexpected(*refused);
  const auto user =
      child(child(response, k_autodiscover_ns, "UserResponses"), k_autodiscover_ns, "UserResponse");
  if (!user) {
    return failure(Failure::Kind::response_error, "",
                   "Autodiscover answered no user for " + address);
  }
  // The request can succeed as a whole and still fail for its one user, so the same test runs on
  // both levels.
  if (auto refused = refusal(user, address)) return std::unexpected(*refused);
  UserSettings found;
  for (auto setting = child(user, k_autodiscover_ns, "UserSettings").first_child(); setting;
       setting = setting.next_sibling()) {
    if (!is(setting, k_autodiscover_ns, "UserSetting")) continue;
    std::string value = text_in(setting, "Value");
    // An empty value is treated as not given, and emplace keeps the first value if a name comes
    // twice.
    if (!value.empty()) found.emplace(text_in(setting, "Name"), std::move(value));
  }
  return found;
}

}  // namespace quorvel::ews
