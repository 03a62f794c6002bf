#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halvora/engine/report_store.hpp"

namespace halvora::engine {

// The stop test that the copiers make before each folder: once the report holds as many "Failed"
// entries as `errorThreshold` allows (see error_limit), the text
// "Migration Aborted: Error threshold of {limit} reached."; none while the copy may go on, and
// always none when the threshold sets no limit.
std::optional<std::string> check_error_threshold(const ReportStore& reports,
                                                 std::string_view report_id,
                                                 std::string_view error_threshold);

}  // namespace halvora::engine
