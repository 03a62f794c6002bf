/*
 * Reads extended properties from request bodies into a map of id to value, and puts the one that
 * $expand names back into an answer. The reading and checking functions return a Refusal when the
 * request is wrong and nothing when it may go on; refuse turns a Refusal into the error reply of
 * the call. For items whose properties live in the tenant's ExtendedPropertyStore, show_item does
 * the lookup and the $expand in one step.
 */
#include "extended_properties.hpp"

#include <regex>

#include "halvora/base/ascii.hpp"
#include "odata_query.hpp"

namespace halvora::fake {

namespace {

bool is_property_id(const std::string& id) {
  // The type is any run of letters, not checked against a list. "Integer 0x0E07" passes, while a
  // tag of five hex digits such as "Integer 0x00E07" does not.
  static const std::regex form(
      R"(^[A-Za-z]+ (0x[0-9A-Fa-f]{1,4}|\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\} (Name \S.*|Id 0x[0-9A-Fa-f]+))$)");
  return std::regex_match(id, form);
}

}  // namespace

void refuse(Call& call, const Refusal& refusal) {
  call.reply_error(refusal.status, refusal.code, refusal.message);
}

std::optional<Refusal> read_extended_properties(const nlohmann::json& body,
                                                ExtendedProperties& into) {
  const auto listed = body.is_object() ? body.find("singleValueExtendedProperties") : body.end();
  if (!body.is_object() || listed == body.end()) return std::nullopt;
  if (!listed->is_array())
    return Refusal{400, "RequestBodyRead", "Extended properties are a list."};
  for (const auto& property : *listed) {
    // value() throws on anything but an object, so an entry such as a bare number is turned into
    // null here and fails the text test below.
    const auto id = property.is_object() ? property.value("id", nlohmann::json()) : nullptr;
    const auto value = property.is_object() ? property.value("value", nlohmann::json()) : nullptr;
    if (!id.is_string() || !value.is_string()) {
      return Refusal{400, "RequestBodyRead", "An extended property needs a text id and value."};
    }
    if (!is_property_id(id.get<std::string>())) {
      return Refusal{400, "ErrorInvalidProperty",
                     "The extended property id '" + id.get<std::string>() + "' is not valid."};
    }
    // The last of several entries with the same spelling wins. Entries ahead of a refused one have
    // been stored by then, so after a refusal the map can hold part of the list.
    into[id.get<std::string>()] = value.get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> extended_value(const ExtendedProperties& properties,
                                          std::string_view id) {
  // The map orders its keys by exact spelling, so find() would miss an id that differs in case;
  // hence the scan. If two stored ids differ in case alone, the first in map order answers.
  for (const auto& [name, value] : properties) {
    if (base::equals_ignoring_case(name, id)) return value;
  }
  return std::nullopt;
}

std::optional<Refusal> expand_extended_properties(const Call& call,
                                                  const ExtendedProperties& properties,
                                                  nlohmann::json& out) {
  const auto expand = call.query("$expand");
  if (expand.empty()) return std::nullopt;
  // The capture keeps the surrounding quotes and any doubled quote inside, so it can be handed on
  // as the literal of an ordinary "id eq '...'" filter. A second condition or a second expanded
  // member does not match.
  static const std::regex pattern(
      R"(^singleValueExtendedProperties\(\$filter=id eq ('(?:[^']|'')*')\)$)");
  std::smatch match;
  const auto clauses = std::regex_match(expand, match, pattern)
                           ? parse_filter("id eq " + match[1].str())
                           : std::nullopt;
  if (!clauses) {
    return Refusal{400, "ErrorInvalidUrlQuery",
                   "The $expand of '" + expand + "' is not supported."};
  }
  // An item without the property is no error: `out` stays as it is. The id is answered as the
  // request spelled it, which may differ in case from the stored one.
  if (const auto value = extended_value(properties, clauses->front().value)) {
    out["singleValueExtendedProperties"] =
        nlohmann::json::array({{{"id", clauses->front().value}, {"value", *value}}});
  }
  return std::nullopt;
}

std::optional<Refusal> refuse_extended_properties(const nlohmann::json& body,
                                                  std::string_view type) {
  if (!body.is_object()) return std::nullopt;
  // Presence alone is enough, so even a null or an empty list is refused.
  for (const auto* member : {"singleValueExtendedProperties", "multiValueExtendedProperties"}) {
    if (body.contains(member)) {
      return Refusal{400, "RequestBodyRead",
                     std::string("The property '") + member + "' does not exist on type '" +
                         std::string(type) +
                         "'. Make sure to only use property names that are defined by the type."};
    }
  }
  return std::nullopt;
}

std::optional<Refusal> show_item(const Call& call, const nlohmann::json& item,
                                 nlohmann::json& out) {
  // $select comes first because it replaces `out` as a whole; a property expanded earlier would be
  // lost.
  out = select_members(item, call.query("$select"));
  const auto& store = call.tenant().state<ExtendedPropertyStore>().items;
  const auto kept = store.find(item.value("id", std::string()));
  // An item with no entry in the store goes on with an empty map, so an unsupported $expand is
  // still refused for it.
  return expand_extended_properties(call, kept == store.end() ? ExtendedProperties() : kept->second,
                                    out);
}

}  // namespace halvora::fake
