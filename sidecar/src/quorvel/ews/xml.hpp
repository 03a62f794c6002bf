#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "halvora/base/xml_text.hpp"

namespace quorvel::ews {

using halvora::base::xml_escape;

inline constexpr std::string_view k_soap_ns = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view k_types_ns =
    "http://schemas.microsoft.com/exchange/services/2006/types";
inline constexpr std::string_view k_messages_ns =
    "http://schemas.microsoft.com/exchange/services/2006/messages";
inline constexpr std::string_view k_errors_ns =
    "http://schemas.microsoft.com/exchange/services/2006/errors";

// Parses an answer: no DTD is accepted and no entity beyond XML's five is expanded.
bool parse_answer(pugi::xml_document& document, std::string_view text);

// Elements are matched by namespace URI and local name, whatever prefix the sender chose.
std::string_view local_name(const pugi::xml_node& node);
std::string namespace_of(const pugi::xml_node& node);
bool is(const pugi::xml_node& node, std::string_view ns, std::string_view local);
pugi::xml_node child(const pugi::xml_node& parent, std::string_view ns, std::string_view local);
// The first element below `parent`, depth first, with that namespace and local name.
pugi::xml_node descendant(const pugi::xml_node& parent, std::string_view ns,
                          std::string_view local);
// An attribute by its local name (EWS attributes carry no namespace).
std::optional<std::string> attribute(const pugi::xml_node& node, std::string_view name);

}  // namespace quorvel::ews
