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

// Sends one event with a ProgressPayload. Fails only for a name the sink refuses; callers go on
// whatever it answers.
Status emit_event(base::EventSink& events, std::string_view name, ProgressPayload payload);

// "migration-complete" with its payload, the JSON string "Done".
Status emit_migration_complete(base::EventSink& events);

}  // namespace halvora::engine
