/*
 * Checks how command arguments are read from JSON and what the errors say. CommandArgs joins the
 * arguments with a command name and puts the key and the command in front of each error, while
 * read_u64 and read_string_list give the bare message. parse_request_json comes before all of that
 * and refuses text that is nested too deeply.
 */
#include "halvora/base/json_args.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace halvora::base {
namespace {

using nlohmann::json;

TEST(CommandArgs_Text, RejectsWithTheCommandLayerTexts) {
  struct Case {
    const char* args;
    const char* expected;  // empty: accepted
  };
  // Keys must match exactly, so save_path counts as missing. A null is present but of the wrong
  // type, and gets a different message from a missing key.
  const Case cases[] = {
      {R"({"savePath":"a.ps1"})", ""},
      {R"({})",
       "invalid args `savePath` for command `export_x`: command export_x missing "
       "required key savePath"},
      {R"({"save_path":"a.ps1"})",
       "invalid args `savePath` for command `export_x`: command "
       "export_x missing required key savePath"},
      {R"({"savePath":null})",
       "invalid args `savePath` for command `export_x`: invalid type: null, expected a string"},
      {R"({"savePath":5})",
       "invalid args `savePath` for command `export_x`: invalid type: integer `5`, expected a "
       "string"},
      {R"({"savePath":true})",
       "invalid args `savePath` for command `export_x`: invalid type: "
       "boolean `true`, expected a string"},
      {R"({"savePath":[1]})",
       "invalid args `savePath` for command `export_x`: invalid type: "
       "sequence, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const json args = json::parse(c.args);
    const auto value = CommandArgs(args, "export_x").text("savePath");
    if (*c.expected == '\0') {
      ASSERT_TRUE(value.has_value());
      // The accepted value is fixed here because only one row is accepted; another one with a
      // different path would need its own expected value.
      EXPECT_EQ(*value, "a.ps1");
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error().text, c.expected);
    }
  }
}

TEST(CommandArgs_OptionalText, MissingAndNullAreAbsentOtherTypesAreErrors) {
  const json args = json::parse(R"({"a":null,"b":"x","c":1})");
  const CommandArgs reader(args, "cmd");
  // value() unwraps the result and leaves an optional: nullopt here means the read succeeded and
  // found nothing, which is not an error.
  EXPECT_EQ(reader.optional_text("a").value(), std::nullopt);
  EXPECT_EQ(reader.optional_text("missing").value(), std::nullopt);
  EXPECT_EQ(reader.optional_text("b").value(), "x");
  EXPECT_EQ(reader.optional_text("c").error().text,
            "invalid args `c` for command `cmd`: invalid type: integer `1`, expected a string");
}

TEST(JsonReaders, DescribeWhatWasFound) {
  struct Case {
    json value;
    std::string expected;
  };
  // An integer out of range is an invalid value, but a floating point number is an invalid type,
  // even when it is whole like 1.5e9.
  const Case cases[] = {
      {json(1.5e9), "invalid type: floating point `1500000000.0`, expected u64"},
      {json(-1), "invalid value: integer `-1`, expected u64"},
      {json("7"), "invalid type: string \"7\", expected u64"},
      {json::object(), "invalid type: map, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(read_u64(c.value).error().text, c.expected);
  }
  // The JSON library keeps signed and unsigned integers apart. 2^64 - 1 fits only the unsigned
  // form and int64_t{7} is stored as signed, so the two lines cover both.
  EXPECT_EQ(read_u64(json(18446744073709551615ULL)).value(), 18446744073709551615ULL);
  EXPECT_EQ(read_u64(json(std::int64_t{7})).value(), 7u);
  // The error describes the element that failed, not the list around it.
  EXPECT_EQ(read_string_list(json::parse(R"(["a",2])")).error().text,
            "invalid type: integer `2`, expected a string");
}

TEST(RequestJson, IsRefusedPastTheDepthLimitBeforeItIsParsed) {
  // Writes all the openings and then all the closings: a depth of 2 with brackets gives "[[]]".
  const auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  struct Case {
    std::string label;
    std::string text;
    std::optional<std::string> error;
  };
  // The 100,000 objects have no innermost value and the unclosed arrays never end, so neither is
  // valid JSON. Getting the depth message for them shows that the depth is checked first. In the
  // string row the escaped quote does not end the string, so the brace after it is text and the
  // depth stays 1. The limit is spelled out as 256 in the expected texts, which have to follow if
  // the constant changes.
  const Case cases[] = {
      {"at the limit", nested(k_max_request_json_depth, "[", "]"), std::nullopt},
      {"one level past it", nested(k_max_request_json_depth + 1, "[", "]"),
       "nested deeper than 256 levels"},
      {"objects 100,000 deep", nested(100'000, R"({"a":)", "}"), "nested deeper than 256 levels"},
      {"unclosed arrays", std::string(100'000, '['), "nested deeper than 256 levels"},
      {"brackets inside strings do not count", R"({"a":")" + std::string(1000, '[') + R"(\"{"})",
       std::nullopt},
      {"not JSON", "{not json", "not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto parsed = parse_request_json(c.text);
    if (c.error) {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().text, *c.error);
    } else {
      EXPECT_TRUE(parsed.has_value()) << parsed.error();
    }
  }
}

}  // namespace
}  // namespace halvora::base
