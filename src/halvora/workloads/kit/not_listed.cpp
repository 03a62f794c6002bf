/*
 * Words a failed listing and logs it as a failed entry, so callers that only need the text and
 * callers that log share one wording.
 */
#include "halvora/workloads/kit/not_listed.hpp"

namespace halvora::workloads::kit {

std::string not_listed_text(ListedSide side, std::string_view what, const Error& error) {
  if (what.empty()) return error.text;
  // For example, "Could not list the calendar's events at the source: " and then the error's text.
  return "Could not list " + std::string(what) +
         (side == ListedSide::source ? " at the source: " : " at the destination: ") + error.text;
}

void log_not_listed(const engine::Scope& scope, std::string_view item_type,
                    std::string_view item_name, ListedSide side, std::string_view what,
                    const Error& error) {
  scope.log(item_type, item_name, engine::ItemStatus::failed, not_listed_text(side, what, error));
}

}  // namespace halvora::workloads::kit
