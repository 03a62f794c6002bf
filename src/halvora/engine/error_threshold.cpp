/*
 * Compares the report's count of failed items with the configured limit and words the abort
 * message.
 */
#include "halvora/engine/error_threshold.hpp"

#include "halvora/engine/options.hpp"

namespace halvora::engine {

std::optional<std::string> check_error_threshold(const ReportStore& reports,
                                                 std::string_view report_id,
                                                 std::string_view error_threshold) {
  const auto limit = error_limit(error_threshold);
  // The limit itself already stops the run: with 100, 99 failures go on and 100 stop.
  if (!limit || reports.failed_items(report_id) < *limit) return std::nullopt;
  return "Migration Aborted: Error threshold of " + std::to_string(*limit) + " reached.";
}

}  // namespace halvora::engine
