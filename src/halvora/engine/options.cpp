/*
 * Turns the run's JSON settings into typed records and its text choices into numbers. The record
 * functions leave the field work to `record_json`, while `permit_count` and `error_limit` share
 * one lookup that tries the named choices before a plain number. They differ on unusable text: the
 * first falls back to a default, the second reports no limit.
 */
#include "halvora/engine/options.hpp"

#include <algorithm>
#include <charconv>

#include "halvora/base/semaphore.hpp"
#include "halvora/engine/record_json.hpp"

namespace halvora::engine {

namespace {

// An unsigned 64-bit decimal number: at most one leading "+", then digits only.
std::optional<std::uint64_t> plain_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // The second sign test rejects "++5" and "+-5" once the first plus is gone.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow sets `error`, and trailing text leaves `end` short, so "12x" is refused instead of
  // read as 12.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The settings screen offers named choices, not numbers.
struct NamedChoice {
  std::string_view text;
  std::uint64_t value;
};

// The texts must equal the settings values exactly; a differing one falls through to
// `plain_number` and ends at the default.
constexpr NamedChoice k_thread_choices[] = {
    {"Standard (Recommended)", 4},
    {"High Performance", 8},
    {"Maximum (Aggressive)", 16},
};

// A choice that is missing here and is no number, whatever its wording, means no limit.
constexpr NamedChoice k_threshold_choices[] = {
    {"Stop after 100 errors", 100},
    {"Stop after 500 errors", 500},
};

// The array's size is deduced, so both tables can use this one function and grow freely.
template <std::size_t N>
std::optional<std::uint64_t> named_or_plain(std::string_view text,
                                            const NamedChoice (&choices)[N]) {
  for (const auto& choice : choices) {
    if (choice.text == text) return choice.value;
  }
  return plain_number(text);
}

constexpr std::uint64_t k_default_permits = 3;

}  // namespace

Result<MigrationConfig> read_migration_config(const nlohmann::json& value) {
  return record_json::read_record<MigrationConfig>(value);
}

Result<MigrationConfig> read_migration_config(const base::CommandArgs& args) {
  return args.read("config",
                   [](const nlohmann::json& value) { return read_migration_config(value); });
}

Result<std::vector<MappedUser>> read_mappings(const base::CommandArgs& args) {
  return args.read("mappings", [](const nlohmann::json& value) -> Result<std::vector<MappedUser>> {
    std::vector<MappedUser> mappings;
    // The list is filled in place and returned only when the whole field was read, so a bad entry
    // never yields a partial list.
    if (auto read = record_json::read_field(value, mappings); !read) {
      return fail(std::move(read.error().text));
    }
    return mappings;
  });
}

nlohmann::ordered_json to_json(const MigrationConfig& config) {
  return record_json::record_object(config);
}

std::string mapping_label(const MappedUser& mapping) {
  return mapping.source_email + " \u2794 " + mapping.dest_email;
}

std::ptrdiff_t permit_count(std::string_view concurrent_threads) {
  // "High Performance" asks for 8, "12" for 12, and empty or unknown text for 3.
  const auto count =
      named_or_plain(concurrent_threads, k_thread_choices).value_or(k_default_permits);
  // Clamping is done while the value is still unsigned, so a huge number cannot turn negative in
  // the cast. "0" becomes 1, as without a permit no work could start.
  return static_cast<std::ptrdiff_t>(
      std::clamp<std::uint64_t>(count, 1, static_cast<std::uint64_t>(base::k_max_permits)));
}

std::optional<std::uint64_t> error_limit(std::string_view error_threshold) {
  return named_or_plain(error_threshold, k_threshold_choices);
}

}  // namespace halvora::engine
