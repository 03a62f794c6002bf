/*
 * Converts the engine's structs to and from JSON by overload on each member's type. Reading starts
 * at read_record, which fills a default record through read_field; nested values go through
 * further read_field overloads, so a report reaches its config through the optional one and its
 * log through the vector one. Writing mirrors this with record_object and field_json, and
 * compact_text makes the text. A failed read hands its error text up through the levels unchanged.
 */
#pragma once

// Reading and writing the engine's records by member name. Each record lists its members once,
// in the order of its file format (`RecordFields<Record>::visit`); the reader and the writer
// below both walk that one list, so they can never disagree on a name or on the order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/engine/report.hpp"

namespace halvora::engine::record_json {

// Left undefined, so a type without a specialization does not satisfy Record and cannot slip into
// the record overloads.
template <class Record>
struct RecordFields;

template <>
struct RecordFields<MigrationConfig> {
  static constexpr std::string_view k_expected = "struct MigrationConfig";
  // Config deduces as const when writing and non-const when reading, which lets one list serve
  // both.
  template <class Config, class Visit>
  static void visit(Config& c, Visit&& visit) {
    visit("deltaMigration", c.delta_migration);
    visit("itemsToMigrate", c.items_to_migrate);
    visit("folderExclusions", c.folder_exclusions);
    visit("dateFrom", c.date_from);
    visit("dateTo", c.date_to);
    visit("processingOptions", c.processing_options);
    visit("contentToMigrate", c.content_to_migrate);
    visit("modifiedDateFilter", c.modified_date_filter);
    visit("versionHistory", c.version_history);
    visit("extensionFilters", c.extension_filters);
    visit("concurrentThreads", c.concurrent_threads);
    visit("errorThreshold", c.error_threshold);
    visit("migrateSecurityBaselines", c.migrate_security_baselines);
  }
};

template <>
struct RecordFields<MappedUser> {
  static constexpr std::string_view k_expected = "struct MappedUser";
  template <class User, class Visit>
  static void visit(User& u, Visit&& visit) {
    visit("source_id", u.source_id);
    visit("source_email", u.source_email);
    visit("dest_id", u.dest_id);
    visit("dest_email", u.dest_email);
  }
};

template <>
struct RecordFields<MigrationLogEntry> {
  static constexpr std::string_view k_expected = "struct MigrationLogEntry";
  template <class Entry, class Visit>
  static void visit(Entry& e, Visit&& visit) {
    visit("timestamp", e.timestamp);
    visit("item_type", e.item_type);
    visit("item_name", e.item_name);
    visit("status", e.status);
    visit("error_message", e.error_message);
  }
};

// `started` is not listed, which is what keeps it out of the written text.
template <>
struct RecordFields<MigrationReport> {
  static constexpr std::string_view k_expected = "struct MigrationReport";
  template <class Report, class Visit>
  static void visit(Report& r, Visit&& visit) {
    visit("id", r.id);
    visit("workload", r.workload);
    visit("mapping", r.mapping);
    visit("source_type", r.source_type);
    visit("dest_type", r.dest_type);
    visit("config", r.config);
    visit("items_count", r.items_count);
    visit("data_size", r.data_size);
    visit("status", r.status);
    visit("duration", r.duration);
    // Stays last: report_head_text skips this member and appends it after the others, so a member
    // listed below it would come before the log there but after it in record_object.
    visit("logs", r.logs);
  }
};

template <class T>
concept Record = requires {
  RecordFields<T>::k_expected;
};

// Tells the reader which members may be absent. It matches the bare type only, hence the decay_t
// where it is used.
template <class T>
inline constexpr bool k_is_optional = false;
template <class T>
inline constexpr bool k_is_optional<std::optional<T>> = true;

// ---- reading ----

template <class T>
Status assign(Result<T> read, T& out) {
  if (!read) return fail(std::move(read.error()));
  out = std::move(*read);
  return {};
}

inline Status read_field(const nlohmann::json& value, std::string& out) {
  return assign(base::read_string(value), out);
}
inline Status read_field(const nlohmann::json& value, bool& out) {
  return assign(base::read_bool(value), out);
}
inline Status read_field(const nlohmann::json& value, std::uint64_t& out) {
  return assign(base::read_u64(value), out);
}

// Declared before the bodies because these call each other for nested types. The records live in
// the enclosing namespace and the other types in std or the language, so argument-dependent lookup
// would not find an overload of this namespace that is declared later.
template <class T>
Status read_field(const nlohmann::json& value, std::optional<T>& out);
template <class T>
Status read_field(const nlohmann::json& value, std::vector<T>& out);
template <Record T>
Status read_field(const nlohmann::json& value, T& out);

// Null reads as none, like an absent member.
template <class T>
Status read_field(const nlohmann::json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  if (auto read = read_field(value, inner); !read) return read;
  out = std::move(inner);
  return {};
}

template <class T>
Status read_field(const nlohmann::json& value, std::vector<T>& out) {
  if (!value.is_array()) return fail(base::invalid_type(value, "a sequence"));
  // Replaces what the vector held; if an element fails, the ones read before it stay in `out`.
  out.clear();
  out.reserve(value.size());
  for (const auto& element : value) {
    T item{};
    if (auto read = read_field(element, item); !read) return read;
    out.push_back(std::move(item));
  }
  return {};
}

// Every member of the record must be present with its kind, except optional ones. An ill-typed
// value is reported before a missing member; within each kind of fault the first member in the
// record's order is named.
template <Record T>
Status read_field(const nlohmann::json& value, T& out) {
  if (!value.is_object()) return fail(base::invalid_type(value, RecordFields<T>::k_expected));
  std::optional<std::string> error;
  std::string_view missing;
  RecordFields<T>::visit(out, [&](std::string_view key, auto& field) {
    // visit cannot be stopped early, so once an error is set the remaining members are passed over
    // and the first error stands.
    if (error) return;
    const auto found = value.find(key);
    if (found == value.end()) {
      // Only noted here, as a later member may still be ill-typed: a report without `id` and with
      // an ill-typed `status` fails on `status`.
      if (!k_is_optional<std::decay_t<decltype(field)>> && missing.empty()) missing = key;
      return;
    }
    if (auto read = read_field(*found, field); !read) error = std::move(read.error().text);
  });
  if (error) return fail(std::move(*error));
  if (!missing.empty()) return fail(base::missing_field(missing));
  return {};
}

template <Record T>
Result<T> read_record(const nlohmann::json& value) {
  T record{};
  if (auto read = read_field(value, record); !read) return fail(std::move(read.error()));
  return record;
}

// ---- writing ----

inline nlohmann::ordered_json field_json(const std::string& value) { return value; }
// Text must come as std::string: a string literal would convert to bool and pick this overload.
inline nlohmann::ordered_json field_json(bool value) { return value; }
inline nlohmann::ordered_json field_json(std::uint64_t value) { return value; }

template <class T>
nlohmann::ordered_json field_json(const std::optional<T>& value);
template <class T>
nlohmann::ordered_json field_json(const std::vector<T>& value);
template <Record T>
nlohmann::ordered_json field_json(const T& value);

template <class T>
nlohmann::ordered_json field_json(const std::optional<T>& value) {
  return value ? field_json(*value) : nlohmann::ordered_json(nullptr);
}

template <class T>
nlohmann::ordered_json field_json(const std::vector<T>& value) {
  // Made as an array from the start, so an empty list is written as [] and not as null.
  auto array = nlohmann::ordered_json::array();
  for (const auto& item : value) array.push_back(field_json(item));
  return array;
}

// Every member, always, in the record's order. `skip` leaves one member out (a writer that
// appends that member itself).
template <Record T>
nlohmann::ordered_json record_object(const T& value, std::string_view skip = {}) {
  auto object = nlohmann::ordered_json::object();
  RecordFields<T>::visit(value, [&](std::string_view key, const auto& field) {
    // ordered_json keeps insertion order, so the order of the list becomes the order of the text.
    // `skip` reaches only this level: nested records go through field_json, which passes none.
    if (key != skip) object[std::string(key)] = field_json(field);
  });
  return object;
}

template <Record T>
nlohmann::ordered_json field_json(const T& value) {
  return record_object(value);
}

// Compact text; invalid UTF-8 that came with tenant data is replaced, so this never throws for
// bad input.
inline std::string compact_text(const nlohmann::ordered_json& value) {
  // No indent means no line breaks, and breaks inside strings are escaped, which keeps each
  // journal change on one line.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace halvora::engine::record_json
