#pragma once

#include <string>
#include <string_view>

#include "halvora/base/event_sink.hpp"
#include "halvora/base/result.hpp"

namespace halvora::engine {

inline constexpr std::string_view k_migration_progress = "migration-progress";
inline constexpr std::string_view k_migration_complete = "migration-complete";

// The payload of "migration-progress".
struct ProgressPayload {
  std::string user;           // the mapping label, or a task name such as "Public Folders"
  double progress = 0.0;      // percentage of the current stage
  std::string status;         // shown to the user unchanged
  std::string item_migrated;  // the item or category in hand
};

// Compact JSON with the members in this order: {"user":...,"progress":50.0,...}. A whole
// percentage keeps ".0"; a value that is not finite is written as null.
std::string progress_payload_text(const ProgressPayload& payload);

// `payload` (a JSON object's text) with "run_id" and "report_id" appended after its own members,
// so the page can tell a run's events from those of another run or task. Any other text is
// returned as it is.
std::string with_run_ids(std::string payload, std::string_view run_id, std::string_view report_id);

// Sends one event with a ProgressPayload. Fails only for a name the sink refuses; callers go on
// whatever it answers.
Status emit_event(base::EventSink& events, std::string_view name, ProgressPayload payload);

// "migration-complete" with its payload, the JSON string "Done".
Status emit_migration_complete(base::EventSink& events);

}  // namespace halvora::engine
