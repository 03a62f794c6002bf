/*
 * Builds the payload text of a run's events and hands it to the event sink, keeping no state
 * between calls.
 */
#include "halvora/engine/progress.hpp"

#include <nlohmann/json.hpp>

namespace halvora::engine {

namespace {

std::string compact(const nlohmann::ordered_json& json) {
  // Item names come from tenant data; bytes that are not UTF-8 are replaced, never fatal.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string progress_payload_text(const ProgressPayload& payload) {
  nlohmann::ordered_json json = {
      {"user", payload.user},
      {"progress", payload.progress},
      {"status", payload.status},
      {"item_migrated", payload.item_migrated},
  };
  return compact(json);
}

std::string with_run_ids(std::string payload, std::string_view run_id, std::string_view report_id) {
  const auto end = payload.find_last_not_of(" \t\r\n");
  if (payload.empty() || payload.front() != '{' || end == std::string::npos || end == 0 ||
      payload[end] != '}') {
    return payload;
  }
  // For `{}` the search back from the closing brace lands on the opening one at 0, so no comma
  // goes in; for `{"a":1}` it stops at 5 and one does, since a comma straight after the opening
  // brace would not be JSON.
  const bool empty_object = payload.find_last_not_of(" \t\r\n", end - 1) == 0;
  const nlohmann::ordered_json ids = {{"run_id", run_id}, {"report_id", report_id}};
  const std::string members = compact(ids);  // {"run_id":...,"report_id":...}
  // Cuts the outer braces off the ids object and puts the rest before the payload's closing brace,
  // so whitespace after that brace stays.
  payload.insert(end, (empty_object ? "" : ",") + members.substr(1, members.size() - 2));
  return payload;
}

Status emit_event(base::EventSink& events, std::string_view name, ProgressPayload payload) {
  return events.emit(name, progress_payload_text(payload));
}

Status emit_migration_complete(base::EventSink& events) {
  return events.emit(k_migration_complete, "\"Done\"");
}

}  // namespace halvora::engine
