/*
 * Carries the preview's rows to JSON and reads single values out of service objects without
 * throwing on a missing or mistyped member. The readers test the JSON type before each conversion
 * and answer with nothing or a fallback, so row functions can call them on unchecked elements.
 */
#include "halvora/preview/preview_records.hpp"

namespace halvora::preview {

nlohmann::ordered_json to_json(const PreviewItem& item) {
  nlohmann::ordered_json row = {{"id", item.id},
                                {"title", item.title},
                                {"subtitle", item.subtitle},
                                {"timestamp", item.timestamp},
                                {"preview_text", item.preview_text},
                                {"icon_type", item.icon_type}};
  // The member is left out when there is no metadata, whereas a page's "next_link" is written as
  // null when absent.
  if (item.metadata) row["metadata"] = nlohmann::ordered_json(*item.metadata);
  return row;
}

nlohmann::ordered_json to_json(const PreviewPage& page) {
  auto items = nlohmann::ordered_json::array();
  for (const auto& item : page.items) items.push_back(to_json(item));
  return {{"items", std::move(items)},
          {"next_link", page.next_link ? nlohmann::ordered_json(*page.next_link) : nullptr}};
}

std::optional<std::string> text_at(const nlohmann::json& object,
                                   std::initializer_list<std::string_view> path) {
  // Walks by pointer, so nested objects are not copied; only the final text is.
  const nlohmann::json* at = &object;
  for (const auto name : path) {
    if (!at->is_object()) return std::nullopt;
    const auto it = at->find(name);
    if (it == at->end()) return std::nullopt;
    at = &*it;
  }
  if (!at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

std::string first_text(const nlohmann::json& object, const std::vector<std::string_view>& members,
                       std::string_view fallback) {
  for (const auto member : members) {
    // An empty text still counts as found and ends the search; only a missing or non-text member
    // moves on to the next name.
    if (auto text = text_at(object, {member})) return *text;
  }
  return std::string(fallback);
}

std::optional<std::uint64_t> whole_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Integers can be stored signed even when they are not negative, so these are accepted too; -1
  // and 2.0 both give nothing.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::uint64_t count_or_zero(const nlohmann::json& object, std::string_view member) {
  if (!object.is_object()) return 0;
  const auto it = object.find(member);
  return it == object.end() ? 0 : whole_number(*it).value_or(0);
}

std::string flag_text(const nlohmann::json& object, std::string_view member) {
  if (!object.is_object()) return "false";
  const auto it = object.find(member);
  // The type test has to come before get<bool>, which throws on other types.
  return it != object.end() && it->is_boolean() && it->get<bool>() ? "true" : "false";
}

}  // namespace halvora::preview
