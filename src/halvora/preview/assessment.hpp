#pragma once

// The pre-migration assessment: for each mapping of a mailbox or OneDrive workload, how many
// items and how much data the source holds, measured with up to four requests in flight; other
// workloads are ready without a request.

#include <nlohmann/json.hpp>

#include <cstddef>

#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/preview/preview_request.hpp"

namespace halvora::preview {

inline constexpr std::size_t k_assessment_requests_in_flight = 4;

// `workload`, `mappings`, `sourceToken`, `destToken`, `sourceIsPersonal`, `destIsPersonal`:
// AssessmentResult rows {source_id, source_email, dest_id, dest_email, item_count,
// total_size_mb, status, message} in mapping order. Never rejected once the arguments are read.
Result<nlohmann::ordered_json> run_pre_migration_assessment(const base::CommandArgs& args,
                                                            const Services& services);

}  // namespace halvora::preview
