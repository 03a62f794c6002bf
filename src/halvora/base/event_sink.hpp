#pragma once

#include <string>
#include <string_view>

#include "halvora/base/result.hpp"

namespace halvora::base {

// Where named events for the page go ("migration-progress", "migration-complete"). Emitting never
// waits for a page; events that one thread emits reach every page in the order it emitted them.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // `json_payload` is the payload's JSON text. Fails only for a name that is not valid.
  virtual Status emit(std::string_view name, std::string json_payload) = 0;
};

// Event names are letters, digits, "-", "/", ":" and "_", at least one character.
bool is_valid_event_name(std::string_view name);

// The error text for a name that is not valid.
std::string invalid_event_name_error(std::string_view name);

}  // namespace halvora::base
