#include "halvora/engine/progress.hpp"

#include <nlohmann/json.hpp>

namespace halvora::engine {

std::string progress_payload_text(const ProgressPayload& payload) {
  nlohmann::ordered_json json = {
      {"user", payload.user},
      {"progress", payload.progress},
      {"status", payload.status},
      {"item_migrated", payload.item_migrated},
  };
  // Item names come from tenant data; bytes that are not UTF-8 are replaced, never fatal.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status emit_event(base::EventSink& events, std::string_view name, ProgressPayload payload) {
  return events.emit(name, progress_payload_text(payload));
}

Status emit_migration_complete(base::EventSink& events) {
  return events.emit(k_migration_complete, "\"Done\"");
}

}  // namespace halvora::engine
