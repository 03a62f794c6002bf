/*
 * Converts JSON values into typed results and reports failures as error text rather than as
 * exceptions. Request text is checked for nesting depth and then parsed. The value readers check
 * the stored type before converting, and build their messages from a description of what they
 * found. CommandArgs looks up a key, hands the value to such a reader and wraps its error with the
 * key and the command. It keeps a reference to the JSON object, so that object must outlive it.
 */
#include "halvora/base/json_args.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace halvora::base {

namespace {

// Shortest text that reads back to the same double, always with a fraction or an exponent.
std::string float_text(double value) {
  // NaN is the one value unequal to itself, so that test comes first and the sign then tells the
  // infinities apart.
  if (!std::isfinite(value)) return value != value ? "NaN" : (value > 0 ? "inf" : "-inf");
  char buffer[64];
  const double magnitude = std::fabs(value);
  // Zero and magnitudes from 1e-5 up to, but not including, 1e16 use fixed notation; 1e16 itself
  // takes the shortest form, `1e+16`. The bounds also keep the fixed text well within the buffer.
  const bool plain = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16);
  const auto [end, error] =
      plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
            : std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc{} ? end : buffer);
  // For 5.0 to_chars gives `5`, which would read like an integer, so it becomes `5.0`; `1e+16` has
  // an exponent and stays.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_unexpected(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case nlohmann::json::value_t::string:
      // Dumping as JSON adds the quotes and escapes. The replace handler substitutes invalid
      // UTF-8, on which the default handler would throw.
      return "string " + nlohmann::json(value.get<std::string>())
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected) {
  return "invalid value: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string unknown_variant(std::string_view found, std::string_view expected_list) {
  return "unknown variant `" + std::string(found) + "`, expected " + std::string(expected_list);
}

// The type check comes first because `get` throws on a mismatch; here null and other types become
// an error text.
Result<std::string> read_string(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// Unsigned storage is tested first because is_number_integer is true for it as well, and values
// above the int64_t maximum would then be read as negative. So 5 gives 5, -1 is an invalid value,
// and 5.0 is an invalid type even though it is whole.
Result<std::uint64_t> read_u64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    // A non-negative value built in code rather than parsed is stored as a signed integer.
    const auto signed_value = value.get<std::int64_t>();
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
    return fail(invalid_value(value, "u64"));
  }
  return fail(invalid_type(value, "u64"));
}

std::optional<std::string> string_member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The fallback also replaces a null member, but not an empty string that is present.
std::string string_member_or(const nlohmann::json& object, std::string_view name,
                             std::string_view fallback) {
  return string_member(object, name).value_or(std::string(fallback));
}

Result<std::vector<std::string>> read_string_list(const nlohmann::json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<std::string> list;
  list.reserve(value.size());
  for (const auto& element : value) {
    auto text = read_string(element);
    // The first element that is not a string ends the read and drops the strings gathered so far;
    // the error describes that element without its position.
    if (!text) return fail(text.error());
    list.push_back(std::move(*text));
  }
  return list;
}

// The pointer leads into the caller's JSON object and is valid only while that element stays in
// place.
const nlohmann::json* CommandArgs::find(std::string_view key) const {
  if (!m_object.is_object()) return nullptr;
  const auto it = m_object.find(key);
  return it == m_object.end() ? nullptr : &*it;
}

std::string CommandArgs::argument_error(std::string_view key, std::string_view detail) const {
  return "invalid args `" + std::string(key) + "` for command `" + m_command +
         "`: " + std::string(detail);
}

std::string CommandArgs::missing_key_detail(std::string_view key) const {
  return "command " + m_command + " missing required key " + std::string(key);
}

// A null is not a missing key here: it reaches read_string and fails as "invalid type: null,
// expected a string".
Result<std::string> CommandArgs::text(std::string_view key) const { return read(key, read_string); }

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  auto text = read_string(*value);
  if (!text) return fail(argument_error(key, text.error().text));
  return std::optional<std::string>(std::move(*text));
}

Result<bool> CommandArgs::boolean(std::string_view key) const { return read(key, read_bool); }

namespace {

// Whether objects and arrays open more than `limit` deep, counted in one pass that skips strings.
bool nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    // Brackets inside a string are plain text, and an escaped quote does not close the string.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      // With a limit of 2, `[[` passes and the third bracket of `[[[` stops the scan.
      if (++depth > limit) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<nlohmann::json> parse_request_json(std::string_view text) {
  if (nested_deeper_than(text, k_max_request_json_depth)) {
    return fail("nested deeper than " + std::to_string(k_max_request_json_depth) + " levels");
  }
  // With exceptions off, a syntax error or an empty text yields a discarded value, which has to be
  // tested before use.
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return fail("not JSON");
  return parsed;
}

}  // namespace halvora::base
