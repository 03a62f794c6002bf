#pragma once

// The rows of the data preview and the readers that take their texts from the service's objects:
// a member counts only when it has the expected JSON type, else the row's fallback applies.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvora::preview {

struct PreviewItem {
  std::string id;
  std::string title;
  std::string subtitle;
  std::string timestamp;  // as the service wrote it
  std::string preview_text;
  std::string icon_type;
  // Labelled details; its members are written in ascending byte order of their names.
  std::optional<nlohmann::json> metadata;
};

struct PreviewPage {
  std::vector<PreviewItem> items;
  std::optional<std::string> next_link;
};

// {"id", "title", "subtitle", "timestamp", "preview_text", "icon_type"[, "metadata"]}
nlohmann::ordered_json to_json(const PreviewItem& item);
// {"items": [...], "next_link": text or null}
nlohmann::ordered_json to_json(const PreviewPage& page);

// The text at the end of a path of members ("sender", "emailAddress", "name"); nothing when a
// step is missing or not an object, or the last member is not a text.
std::optional<std::string> text_at(const nlohmann::json& object,
                                   std::initializer_list<std::string_view> path);
// The first of `members` that is a text, else `fallback`.
std::string first_text(const nlohmann::json& object, const std::vector<std::string_view>& members,
                       std::string_view fallback);
// A JSON integer of zero or more (not a fraction, not a text); nothing otherwise.
std::optional<std::uint64_t> whole_number(const nlohmann::json& value);
// The member as a whole number, else 0.
std::uint64_t count_or_zero(const nlohmann::json& object, std::string_view member);
// "true" when the member is the JSON boolean true, else "false".
std::string flag_text(const nlohmann::json& object, std::string_view member);

}  // namespace halvora::preview
