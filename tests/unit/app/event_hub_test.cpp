/*
 * Checks a store of numbered events that emitters add to and streams read from. Each accepted
 * event gets the next id, and a reader passes the last id it saw to get what came later, waiting
 * if there is nothing yet. The backlog is bounded by count and by bytes, so a reader too far
 * behind gets only what is kept. Framing for server-sent events is tested on its own.
 */
#include "halvora/app/event_hub.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace halvora::app {
namespace {

using namespace std::chrono_literals;

TEST(EventHub, EventsOfEachThreadKeepTheirOrder) {
  // Far above the 2,000 events emitted, so none is dropped.
  EventHub hub(100000);
  constexpr int k_threads = 4;
  constexpr int k_events = 500;
  {
    // Leaving this scope joins the emitters, so the read below sees every event.
    std::vector<std::jthread> emitters;
    for (int t = 0; t < k_threads; ++t) {
      emitters.emplace_back([&hub, t] {
        for (int i = 0; i < k_events; ++i) {
          ASSERT_TRUE(hub.emit("thread-" + std::to_string(t), std::to_string(i)).has_value());
        }
      });
    }
  }
  const auto events = hub.wait_after(0, 0ms);
  ASSERT_EQ(events.size(), std::size_t{k_threads * k_events});
  std::map<std::string, int> next;
  std::uint64_t previous_id = 0;
  for (const auto& event : events) {
    EXPECT_GT(event.id, previous_id);
    previous_id = event.id;
    // Threads may interleave, but each name must count 0, 1, 2 without a gap; the map starts a new
    // name at 0.
    EXPECT_EQ(event.payload, std::to_string(next[event.name]++));
  }
}

TEST(EventHub, AStreamResumesAfterTheLastEventItSawWithinTheBacklog) {
  EventHub hub(3);
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(hub.emit("e", std::to_string(i)).has_value());
  struct Case {
    std::uint64_t after;
    std::vector<std::string> payloads;
  };
  // Five events in a backlog of three leave ids 3, 4 and 5. After 2 nothing is lost, and after 5
  // the zero wait returns empty at once.
  const Case cases[] = {
      {4, {"5"}},
      {2, {"3", "4", "5"}},
      {0, {"3", "4", "5"}},  // older than the backlog: what is kept
      {5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    std::vector<std::string> payloads;
    for (const auto& event : hub.wait_after(c.after, 0ms)) payloads.push_back(event.payload);
    EXPECT_EQ(payloads, c.payloads);
  }
  EXPECT_EQ(hub.last_id(), 5u);
}

TEST(EventHub, TheBacklogIsBoundedInBytesAndKeepsTheNewestEvent) {
  EventHub hub(1024, 100);  // a name of one byte and a payload of 29: 30 bytes an event
  for (char c = 'a'; c <= 'e'; ++c) ASSERT_TRUE(hub.emit("e", std::string(29, c)).has_value());
  std::vector<char> kept;
  for (const auto& event : hub.wait_after(0, 0ms)) kept.push_back(event.payload.front());
  // Three events make 90 bytes and a fourth would make 120, so the two oldest go.
  EXPECT_EQ(kept, (std::vector<char>{'c', 'd', 'e'}));
  ASSERT_TRUE(hub.emit("big", std::string(1000, 'x')).has_value());  // alone past the bound
  const auto events = hub.wait_after(0, 0ms);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "big");
}

TEST(EventHub, AWaitEndsWithTheNextEventOrWhenClosed) {
  EventHub hub;
  std::jthread emitter([&] { ASSERT_TRUE(hub.emit("late", "1").has_value()); });
  // The result is the same if the event comes before the wait, since id 1 is newer than 0.
  const auto events = hub.wait_after(0, std::chrono::hours(1));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "late");

  std::jthread closer([&] { hub.close(); });
  // Nothing is newer than id 1, so only close() can end this wait.
  EXPECT_TRUE(hub.wait_after(1, std::chrono::hours(1)).empty());
  EXPECT_TRUE(hub.closed());
}

TEST(EventHub, RefusesNamesEventsMayNotCarry) {
  EventHub hub;
  // A line break in a name would end the frame's event line early.
  for (const char* name : {"", "migration progress", "a\nb", "ünï"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(hub.emit(name, "{}").has_value());
  }
  for (const char* name : {"migration-progress", "a/b:c_d", "X9"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(hub.emit(name, "{}").has_value());
  }
}

TEST(EventHub, AFrameCarriesNumberNameAndEveryLineOfThePayload) {
  EXPECT_EQ(sse_frame({7, "migration-progress", R"({"progress":50})"}),
            "id: 7\nevent: migration-progress\ndata: {\"progress\":50}\n\n");
  // Each payload line needs its own data field, because a blank line ends the frame.
  EXPECT_EQ(sse_frame({8, "e", "{\n  \"a\": 1\n}"}),
            "id: 8\nevent: e\ndata: {\ndata:   \"a\": 1\ndata: }\n\n");
}

}  // namespace
}  // namespace halvora::app
