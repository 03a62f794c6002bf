/*
 * Tests the JSON text of progress events, the sending of events to a sink, and the adding of run
 * ids to a finished payload. The payloads are compared as text, so key order, spacing and the form
 * of numbers are fixed here. The last step works on the payload as text too, and so has to keep
 * what is already there unchanged.
 */
#include "halvora/engine/progress.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "recording_event_sink.hpp"

namespace halvora::engine {
namespace {

TEST(ProgressPayloadText, IsCompactWithAWholePercentageAsAFraction) {
  struct Case {
    ProgressPayload payload;
    const char* expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A whole percentage keeps its ".0", so 10 is written as 10.0. JSON has no form for NaN or
  // infinity, so both become null. In the last row the text ends in the middle of a UTF-8
  // character, and the broken bytes are replaced by U+FFFD, which keeps the output valid.
  const Case cases[] = {
      {{"a@x \xE2\x9E\x94 b@y", 10, "", ""},
       "{\"user\":\"a@x \xE2\x9E\x94 "
       "b@y\",\"progress\":10.0,\"status\":\"\",\"item_migrated\":\"\"}"},
      {{"Public Folders", 12.5, "Copying", "Inbox"},
       R"({"user":"Public Folders","progress":12.5,"status":"Copying","item_migrated":"Inbox"})"},
      {{"u", 0, "s", "i"}, R"({"user":"u","progress":0.0,"status":"s","item_migrated":"i"})"},
      {{"u", 100, "s", "i"}, R"({"user":"u","progress":100.0,"status":"s","item_migrated":"i"})"},
      {{"u", 100.0 / 3, "s", "i"},
       R"({"user":"u","progress":33.333333333333336,"status":"s","item_migrated":"i"})"},
      {{"u", nan, "s", "i"}, R"({"user":"u","progress":null,"status":"s","item_migrated":"i"})"},
      {{"u", inf, "s", "i"}, R"({"user":"u","progress":null,"status":"s","item_migrated":"i"})"},
      {{"u", 1, "say \"hi\"\n", "cut \xE2\x9E"},
       "{\"user\":\"u\",\"progress\":1.0,\"status\":\"say \\\"hi\\\"\\n\","
       "\"item_migrated\":\"cut \xEF\xBF\xBD\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(progress_payload_text(c.payload), c.expected);
  }
}

TEST(EmitEvent, SendsThePayloadOrRefusesABadName) {
  testing::RecordingEventSink sink;
  EXPECT_TRUE(emit_event(sink, k_migration_progress, {"u", 50, "s", "i"}).has_value());
  // The space makes the name invalid, and the refused event must not reach the sink: three calls
  // leave two events below.
  EXPECT_FALSE(emit_event(sink, "migration progress", {"u", 60, "s", "i"}).has_value());
  ASSERT_TRUE(emit_migration_complete(sink).has_value());

  const auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "migration-progress");
  EXPECT_EQ(events[0].payload, R"({"user":"u","progress":50.0,"status":"s","item_migrated":"i"})");
  EXPECT_EQ(events[1].name, "migration-complete");
  // The payload is itself JSON, a string with its quotes, and not the bare word.
  EXPECT_EQ(events[1].payload, "\"Done\"");
}

TEST(WithRunIds, AppendsTheIdsAfterThePayloadsOwnMembers) {
  struct Case {
    const char* payload;
    const char* expected;
  };
  // The ids go in just before the closing brace, with a comma only when the object already has
  // members; the space in "{ }" therefore stays in front of them. The quote in the run id is
  // escaped. A payload that is not an object has no place for members and comes back unchanged.
  const Case cases[] = {
      {R"({"user":"u","progress":50.0,"status":"s","item_migrated":"i"})",
       R"({"user":"u","progress":50.0,"status":"s","item_migrated":"i","run_id":"r\"1","report_id":"p2"})"},
      {"{}", R"({"run_id":"r\"1","report_id":"p2"})"},
      {"{ }", R"({ "run_id":"r\"1","report_id":"p2"})"},
      {"\"Done\"", "\"Done\""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(with_run_ids(c.payload, "r\"1", "p2"), c.expected);
  }
}

}  // namespace
}  // namespace halvora::engine
