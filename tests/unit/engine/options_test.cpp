/*
 * Tests the reading of the options and user mappings that start a migration, and the conversion of
 * two option texts into numbers. Reading is strict about types and required keys but ignores
 * unknown ones, and it reports a single fault with a fixed wording that the tests compare in full.
 * A value can be read directly or as a command argument; the second way puts the argument and
 * command names before the same fault. The number conversions never fail: text they do not know
 * gives a default.
 */
#include "halvora/engine/options.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace halvora::engine {
namespace {

using nlohmann::json;

// Holds the twelve required keys and leaves out migrateSecurityBaselines, the optional one, so
// tests can add it. The raw string needs the delimiter j because "(Recommended)" followed by a
// quote would end a plain one.
json full_config() {
  return json::parse(R"j({
    "deltaMigration": true,
    "itemsToMigrate": ["Mails", "Calendars"],
    "folderExclusions": "Junk",
    "dateFrom": "2024-01-01",
    "dateTo": "",
    "processingOptions": ["Maintain folder hierarchy"],
    "contentToMigrate": [],
    "modifiedDateFilter": "Migrate All Files",
    "versionHistory": "Latest Version Only",
    "extensionFilters": "",
    "concurrentThreads": "Standard (Recommended)",
    "errorThreshold": "Stop after 100 errors"
  })j");
}

// Wrong types are reported as they are met, and missing keys are looked at afterwards in the order
// of the fields.
TEST(ReadMigrationConfig, AcceptsTheRequiredKeysAndNamesTheFirstFault) {
  struct Case {
    const char* name;
    json value;
    const char* error;  // empty: accepted
  };
  // Starts from a complete configuration each time, so the changed key is the only thing that can
  // cause the expected fault.
  auto with = [](const char* key, json value) {
    auto config = full_config();
    config[key] = std::move(value);
    return config;
  };
  auto without = [](std::initializer_list<const char*> keys) {
    auto config = full_config();
    for (const char* key : keys) config.erase(key);
    return config;
  };
  // Two rows fix which fault is named. With errorThreshold and dateFrom both gone, dateFrom is
  // reported because it comes first in field order. With deltaMigration set to 1 and everything
  // else missing, the wrong type is reported. The optional key may be absent or null, but not a
  // text.
  const Case cases[] = {
      {"all required keys", full_config(), ""},
      {"baselines null", with("migrateSecurityBaselines", nullptr), ""},
      {"baselines true", with("migrateSecurityBaselines", true), ""},
      {"an extra key of any value", with("somethingElse", json::parse(R"({"a":[1]})")), ""},
      {"empty object", json::object(), "missing field `deltaMigration`"},
      {"last key missing", without({"errorThreshold"}), "missing field `errorThreshold`"},
      {"first missing in field order", without({"errorThreshold", "dateFrom"}),
       "missing field `dateFrom`"},
      {"threads as a number", with("concurrentThreads", 5),
       "invalid type: integer `5`, expected a string"},
      {"text as null", with("dateTo", nullptr), "invalid type: null, expected a string"},
      {"list as text", with("itemsToMigrate", "Mails"),
       "invalid type: string \"Mails\", expected a sequence"},
      {"list of numbers", with("contentToMigrate", json::array({1})),
       "invalid type: integer `1`, expected a string"},
      {"baselines as text", with("migrateSecurityBaselines", "yes"),
       "invalid type: string \"yes\", expected a boolean"},
      {"ill-typed before missing", json::parse(R"({"deltaMigration":1})"),
       "invalid type: integer `1`, expected a boolean"},
      {"not an object", json::array(), "invalid type: sequence, expected struct MigrationConfig"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto config = read_migration_config(c.value);
    if (*c.error == '\0') {
      // GoogleTest evaluates the streamed part only when the check fails, so error() is called
      // only if there is an error.
      EXPECT_TRUE(config.has_value()) << config.error();
    } else {
      // This has to be an ASSERT: with a value present, the next line would ask for an error that
      // does not exist.
      ASSERT_FALSE(config.has_value());
      EXPECT_EQ(config.error().text, c.error);
    }
  }
}

// Compares the values themselves, since the table above shows only that a configuration was
// accepted. The two item names also check that a list keeps its order.
TEST(ReadMigrationConfig, KeepsEveryValue) {
  auto value = full_config();
  value["migrateSecurityBaselines"] = true;
  const auto config = read_migration_config(value).value();
  EXPECT_TRUE(config.delta_migration);
  EXPECT_EQ(config.items_to_migrate, (std::vector<std::string>{"Mails", "Calendars"}));
  EXPECT_EQ(config.folder_exclusions, "Junk");
  EXPECT_EQ(config.date_from, "2024-01-01");
  EXPECT_EQ(config.processing_options, std::vector<std::string>{"Maintain folder hierarchy"});
  EXPECT_TRUE(config.content_to_migrate.empty());
  EXPECT_EQ(config.version_history, "Latest Version Only");
  EXPECT_EQ(config.concurrent_threads, "Standard (Recommended)");
  EXPECT_EQ(config.error_threshold, "Stop after 100 errors");
  EXPECT_EQ(config.migrate_security_baselines, true);
}

// The prefix is the same for both calls, but the reasons differ: an empty "config" object lacks
// its first field, while a call without "config" lacks the argument itself.
TEST(ReadMigrationConfig, AsACommandArgumentRejectsWithTheCommandText) {
  const json missing_field = {{"config", json::object()}};
  EXPECT_EQ(read_migration_config(base::CommandArgs(missing_field, "start_migration")).error().text,
            "invalid args `config` for command `start_migration`: missing field `deltaMigration`");
  const json no_config = json::object();
  EXPECT_EQ(read_migration_config(base::CommandArgs(no_config, "start_migration")).error().text,
            "invalid args `config` for command `start_migration`: command start_migration "
            "missing required key config");
}

// The input has the twelve required keys and one unknown key. The output drops the unknown one and
// adds migrateSecurityBaselines as null, which makes thirteen. The text is compared as a whole, so
// the order of the keys counts, and it is not alphabetical: deltaMigration comes before
// contentToMigrate.
TEST(MigrationConfigJson, WritesAllThirteenKeysInOrderAndDropsUnknownOnes) {
  auto value = full_config();
  value["unknown"] = 1;
  const auto config = read_migration_config(value).value();
  EXPECT_EQ(to_json(config).dump(),
            R"({"deltaMigration":true,"itemsToMigrate":["Mails","Calendars"],)"
            R"("folderExclusions":"Junk","dateFrom":"2024-01-01","dateTo":"",)"
            R"("processingOptions":["Maintain folder hierarchy"],"contentToMigrate":[],)"
            R"("modifiedDateFilter":"Migrate All Files","versionHistory":"Latest Version Only",)"
            R"j("extensionFilters":"","concurrentThreads":"Standard (Recommended)",)j"
            R"("errorThreshold":"Stop after 100 errors","migrateSecurityBaselines":null})");
}

TEST(ReadMappings, ReadsEveryRowOrRejectsTheCall) {
  struct Case {
    const char* args;
    std::size_t rows;
    const char* error;  // empty: accepted
  };
  // One bad row rejects the whole call, so a run never starts with part of its users. In the
  // accepted two-row case, the second row has its keys in another order and one extra key. An
  // empty dest_email is accepted, but a missing dest_id is not.
  const Case cases[] = {
      {R"({"mappings":[]})", 0, ""},
      {R"({"mappings":[{"source_id":"1","source_email":"a@x","dest_id":"2","dest_email":""},)"
       R"({"dest_email":"d@y","dest_id":"4","source_email":"c@x","source_id":"3","more":1}]})",
       2, ""},
      {R"({"mappings":[{"source_id":"1","source_email":"a@x","dest_email":""}]})", 0,
       "invalid args `mappings` for command `start_migration`: missing field `dest_id`"},
      {R"({"mappings":[{"source_id":5,"source_email":"a@x","dest_id":"2","dest_email":""}]})", 0,
       "invalid args `mappings` for command `start_migration`: invalid type: integer `5`, "
       "expected a string"},
      {R"({"mappings":"a@x"})", 0,
       "invalid args `mappings` for command `start_migration`: invalid type: string \"a@x\", "
       "expected a sequence"},
      {R"({"mappings":[null]})", 0,
       "invalid args `mappings` for command `start_migration`: invalid type: null, expected "
       "struct MappedUser"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const json args = json::parse(c.args);
    const auto mappings = read_mappings(base::CommandArgs(args, "start_migration"));
    if (*c.error == '\0') {
      // Stops the test on failure, since the size check below reads through the result.
      ASSERT_TRUE(mappings.has_value()) << mappings.error();
      EXPECT_EQ(mappings->size(), c.rows);
    } else {
      ASSERT_FALSE(mappings.has_value());
      EXPECT_EQ(mappings.error().text, c.error);
    }
  }
}

TEST(ReadMappings, KeepsTheRowsInOrder) {
  const json args = json::parse(
      R"({"mappings":[{"source_id":"1","source_email":"a@x","dest_id":"2","dest_email":""},)"
      R"({"source_id":"3","source_email":"c@x","dest_id":"4","dest_email":"d@y"}]})");
  const auto mappings = read_mappings(base::CommandArgs(args, "start_migration")).value();
  // The size is asserted first so that a short list ends the test instead of being indexed past
  // its end.
  ASSERT_EQ(mappings.size(), 2u);
  EXPECT_EQ(mappings[0], (MappedUser{"1", "a@x", "2", ""}));
  EXPECT_EQ(mappings[1], (MappedUser{"3", "c@x", "4", "d@y"}));
  // The label joins the two email addresses and uses no ids. The escaped bytes are the UTF-8 form
  // of the arrow between them.
  EXPECT_EQ(mapping_label(mappings[1]), "c@x \xE2\x9E\x94 d@y");
}

// Text goes through three steps: a known choice gives its fixed count, a plain number is limited
// to 1 to 64, and anything else gives 3.
TEST(PermitCount, MapsTheScreensChoicesAndKeepsTheRunAlive) {
  struct Case {
    const char* text;
    std::ptrdiff_t permits;
  };
  // A number may have one leading plus sign but no spaces, minus sign or trailing letters, so "+8"
  // gives 8 and "8 " gives 3. The two largest rows differ by one yet take different paths:
  // 18446744073709551615 still fits and is cut to 64, while the next number is not readable and
  // falls back to 3. The names must match exactly, including upper case.
  const Case cases[] = {
      {"Standard (Recommended)", 4},
      {"High Performance", 8},
      {"Maximum (Aggressive)", 16},
      {"8", 8},
      {"+8", 8},
      {"-8", 3},
      {" 8", 3},
      {"8 ", 3},
      {"8a", 3},
      {"++8", 3},
      {"", 3},
      {"+", 3},
      {"-", 3},
      {"high performance", 3},
      {"18446744073709551616", 3},  // does not fit in 64 bits
      {"0", 1},                     // no permits would stall the run
      {"1000", 64},
      {"18446744073709551615", 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(permit_count(c.text), c.permits);
  }
}

// No value means that errors never stop the run. That makes it the result for unknown text as
// well, so a misspelt choice removes the limit instead of causing a fault.
TEST(ErrorLimit, MapsTheScreensChoicesAndPlainNumbers) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> limit;
  };
  // A limit of 0 is a real limit and must stay distinct from no limit. Numbers are decimal even
  // with leading zeros, so "+007" gives 7. The largest 64-bit value is kept as it is, with no
  // upper cut like that of the permit count, and one more gives no limit.
  const Case cases[] = {
      {"Stop after 100 errors", 100},
      {"Stop after 500 errors", 500},
      {"Never stop (Ignore errors)", std::nullopt},
      {"stop after 100 errors", std::nullopt},
      {"3", 3},
      {"+007", 7},
      {"0", 0},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {" 3", std::nullopt},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_limit(c.text), c.limit);
  }
}

}  // namespace
}  // namespace halvora::engine
