#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/result.hpp"

namespace halvora::base {

// Descriptions of the JSON reader, in the words the page sees in a rejected call.
// "invalid type: null, expected a string", "missing field `deltaMigration`", ...
std::string describe_unexpected(const nlohmann::json& value);  // "null", "integer `5`", ...
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_value(const nlohmann::json& found, std::string_view expected);
std::string missing_field(std::string_view name);
std::string unknown_variant(std::string_view found, std::string_view expected_list);

// Plain readers of one JSON value; the error is the reader's description.
Result<std::string> read_string(const nlohmann::json& value);
Result<bool> read_bool(const nlohmann::json& value);
Result<std::uint64_t> read_u64(const nlohmann::json& value);
Result<std::vector<std::string>> read_string_list(const nlohmann::json& value);

// The member `name` of a JSON object when it is a string; nothing when the value is not an
// object or the member is missing or of another type (how the service's answers are read).
std::optional<std::string> string_member(const nlohmann::json& object, std::string_view name);
// The member `name` when it is a string, else `fallback`.
std::string string_member_or(const nlohmann::json& object, std::string_view name,
                             std::string_view fallback = {});

// The deepest nesting of objects and arrays that JSON taken from a request may have. Reading,
// copying and writing a JSON value recurse once per level, so deeper text is refused before it is
// parsed.
inline constexpr std::size_t k_max_request_json_depth = 256;

// Parses JSON text taken from a request. Fails with "nested deeper than 256 levels" or "not JSON".
Result<nlohmann::json> parse_request_json(std::string_view text);

// The arguments of one command call: a JSON object of camelCase keys. Every reader gives the
// value or the whole rejection text of the call:
//   "invalid args `{key}` for command `{command}`: {detail}"
// with the detail "command {command} missing required key {key}" for a key that is absent.
class CommandArgs {
 public:
  CommandArgs(const nlohmann::json& object, std::string_view command)
      : m_object(object), m_command(command) {}

  std::string_view command() const { return m_command; }

  Result<std::string> text(std::string_view key) const;
  // Missing and null both mean absent.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;

  // Reads a required argument with a reader of its own kind (credential, options, mappings).
  template <class Reader>
  auto read(std::string_view key, Reader&& reader) const
      -> Result<typename std::invoke_result_t<Reader, const nlohmann::json&>::value_type> {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return fail(argument_error(key, missing_key_detail(key)));
    auto read_value = reader(*value);
    if (!read_value) return fail(argument_error(key, read_value.error().text));
    return read_value;
  }

  // The same for an optional argument: missing and null both mean absent.
  template <class Reader>
  auto optional_read(std::string_view key, Reader&& reader) const -> Result<
      std::optional<typename std::invoke_result_t<Reader, const nlohmann::json&>::value_type>> {
    using Value = typename std::invoke_result_t<Reader, const nlohmann::json&>::value_type;
    const nlohmann::json* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<Value>();
    auto read_value = reader(*value);
    if (!read_value) return fail(argument_error(key, read_value.error().text));
    return std::optional<Value>(std::move(*read_value));
  }

  std::string argument_error(std::string_view key, std::string_view detail) const;
  std::string missing_key_detail(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;

  const nlohmann::json& m_object;
  std::string m_command;
};

}  // namespace halvora::base
