#pragma once

// Extended properties of Outlook items as the service keeps them: set by the
// "singleValueExtendedProperties" of a create (or message update) request, and never shown in an
// answer unless the request asks for one by its id with
// "$expand=singleValueExtendedProperties($filter=id eq '...')". Messages, events, contacts and
// group posts take them; inbox rules, categories and To Do lists and tasks do not.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fake_host.hpp"

namespace halvora::fake {

// A refusal of the service: status, error code and message.
struct Refusal {
  int status = 400;
  std::string code;
  std::string message;
};
void refuse(Call& call, const Refusal& refusal);

// Property id ("String {guid} Name X", "Integer 0x0E07") -> value, as they were set.
using ExtendedProperties = std::map<std::string, std::string>;

// Reads the "singleValueExtendedProperties" of a request body into `into`. Refused: a member that
// is not a list, an entry without a text id and a text value, and an id in none of the forms the
// service knows ("{type} 0x{tag}", "{type} {guid} Name {name}", "{type} {guid} Id 0x{id}").
std::optional<Refusal> read_extended_properties(const nlohmann::json& body,
                                                ExtendedProperties& into);

// The value of a property, its id compared as the service compares ids (case aside).
std::optional<std::string> extended_value(const ExtendedProperties& properties,
                                          std::string_view id);

// Applies the $expand of a call to an item shown as `out`: the one property it asks for, when
// the item has it; no $expand, nothing. Any other $expand is refused.
std::optional<Refusal> expand_extended_properties(const Call& call,
                                                  const ExtendedProperties& properties,
                                                  nlohmann::json& out);

// A create request for a type without extended properties that carries some, refused as the
// service refuses a member its type does not have; nothing for any other body.
std::optional<Refusal> refuse_extended_properties(const nlohmann::json& body,
                                                  std::string_view type);

// The extended properties of the items whose JSON the routes keep without them (events,
// contacts, group posts), by item id: the ids the fake makes are unique in the cloud.
struct ExtendedPropertyStore {
  std::map<std::string, ExtendedProperties> items;
};

// An item kept that way as an answer shows it: its $select (select_members), then its $expand.
std::optional<Refusal> show_item(const Call& call, const nlohmann::json& item, nlohmann::json& out);

}  // namespace halvora::fake
