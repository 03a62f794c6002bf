/*
 * Feeds JSON bodies to StreamedMemberReader, which hands the text of one named member, decoded, to
 * a sink and returns the other members as a JSON value. The helper `read` takes a reader through
 * feed, finish and streamed, in that order, and gathers the results in an Outcome. The two table
 * tests run each body through it at several piece sizes, since the result must not depend on where
 * the body is cut. The last test drives a reader directly because it needs a sink that refuses.
 */
#include "halvora/app/streamed_member.hpp"

#include <gtest/gtest.h>

namespace halvora::app {
namespace {

struct Outcome {
  nlohmann::json args;  // null when refused
  std::string text;     // what reached the sink
  bool streamed = false;
  int status = 0;  // of the refusal
};

// Reads `body` handed over in pieces of `piece` bytes.
Outcome read(std::string_view body, std::size_t piece, std::size_t max_kept = 256) {
  Outcome outcome;
  StreamedMemberReader reader("contents", max_kept, [&](std::string_view text) {
    outcome.text += text;
    return true;
  });
  // A false from feed ends the loop, but finish is still called: the refusal's status is taken
  // from there.
  bool fed = true;
  for (std::size_t at = 0; fed && at < body.size(); at += piece) {
    // substr clips the last piece, so 7 bytes in pieces of 3 go in as 3, 3 and 1. An empty body is
    // never fed at all, and finish alone has to answer for it.
    fed = reader.feed(body.substr(at, piece));
  }
  auto args = reader.finish();
  if (args) {
    outcome.args = *args;
  } else {
    outcome.status = args.error().status;
  }
  outcome.streamed = reader.streamed();
  return outcome;
}

TEST(StreamedMemberReader, TheMemberGoesToTheSinkDecodedAndTheOthersAreKept) {
  struct Case {
    std::string_view label;
    std::string body;
    nlohmann::json args;
    std::string text;
    bool streamed;
  };
  const Case cases[] = {
      {"the page's save",
       R"({"defaultPath":"report.csv","contents":"a,b\n\"c\""})",
       {{"defaultPath", "report.csv"}},
       "a,b\n\"c\"",
       true},
      {"escapes of every kind", R"({"contents":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00"})",
       nlohmann::json::object(), "\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"members around it, white space between",
       " {\n \"title\" : \"T\" , \"contents\" : \"x\" , \"filters\":[{\"name\":\"}]\","
       "\"extensions\":[\"csv\"]}], \"n\": -1.5e3, \"b\":true } ",
       {{"title", "T"},
        {"filters", {{{"name", "}]"}, {"extensions", {"csv"}}}}},
        {"n", -1.5e3},
        {"b", true}},
       "x",
       true},
      {"an empty text", R"({"contents":""})", nlohmann::json::object(), "", true},
      {"a key that names it with an escape", R"({"conte\u006ets":"y"})", nlohmann::json::object(),
       "y", true},
      {"no member of that name", R"({"defaultPath":"a"})", {{"defaultPath", "a"}}, "", false},
      {"null is kept for the reader of the arguments",
       R"({"contents":null})",
       {{"contents", nullptr}},
       "",
       false},
      {"a number is kept for the reader of the arguments",
       R"({"contents":5})",
       {{"contents", 5}},
       "",
       false},
      {"an empty object", "{}", nlohmann::json::object(), "", false},
      {"an empty body", "", nlohmann::json::object(), "", false},
      {"not an object: kept whole", "[1,2]", {1, 2}, "", false},
  };
  for (const auto& c : cases) {
    // A piece of size + 1 hands over the whole body at once. Pieces of 1 spread every escape and
    // key over several feed calls, so the reader has to carry its state from one call to the next.
    for (const std::size_t piece : {c.body.size() + 1, std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(c.label) + ", pieces of " + std::to_string(piece));
      const auto outcome = read(c.body, piece);
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.args, c.args);
      EXPECT_EQ(outcome.text, c.text);
      EXPECT_EQ(outcome.streamed, c.streamed);
    }
  }
}

TEST(StreamedMemberReader, ABodyThatIsNotPlainJsonArgumentsIsRefused) {
  struct Case {
    std::string_view label;
    std::string body;
    int status;
  };
  // Malformed bodies give 400 and oversized ones 413. The last two rows pass the default bound of
  // 256 bytes, with a title and a key of 300.
  const Case cases[] = {
      {"cut short inside the text", R"({"contents":"abc)", 400},
      {"cut short after it", R"({"contents":"abc")", 400},
      {"an unknown escape", R"({"contents":"\q"})", 400},
      {"a short unicode escape", R"({"contents":"\u12"})", 400},
      {"a lone low surrogate", R"({"contents":"\udc00"})", 400},
      {"a high surrogate alone", R"({"contents":"\ud83dx"})", 400},
      {"a high surrogate before another high one", R"({"contents":"\ud83d\ud83d"})", 400},
      {"a raw line end in the text", "{\"contents\":\"a\nb\"}", 400},
      {"named twice", R"({"contents":"a","contents":"b"})", 400},
      {"something after the object", R"({"contents":"a"} x)", 400},
      {"a missing comma", R"({"contents":"a" "b":1})", 400},
      {"a kept member that is not JSON", R"({"b":tru,"contents":"a"})", 400},
      {"white space only", " ", 400},
      {"more than the kept bound besides the member",
       R"({"contents":"a","title":")" + std::string(300, 't') + "\"}", 413},
      {"a key beyond the kept bound", "{\"" + std::string(300, 'k') + "\":1}", 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read(c.body, c.body.size() + 1).status, c.status);
    EXPECT_EQ(read(c.body, 1).status, c.status);
  }
}

TEST(StreamedMemberReader, ASinkThatRefusesStopsTheReading) {
  std::size_t pieces = 0;
  StreamedMemberReader reader("contents", 64, [&](std::string_view) {
    ++pieces;
    return false;
  });
  const std::string body = R"({"contents":")" + std::string(200'000, 'x') + "\"}";
  EXPECT_FALSE(reader.feed(body));
  // One refusal is final: the sink must not be called again, however much of the 200,000 bytes is
  // left. The body is complete JSON, yet finish has to fail as well.
  EXPECT_EQ(pieces, 1u);
  EXPECT_FALSE(reader.finish().has_value());
}

}  // namespace
}  // namespace halvora::app
