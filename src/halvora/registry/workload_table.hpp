#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string_view>

#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/engine/run.hpp"
#include "halvora/preview/preview.hpp"

namespace halvora::registry {

// Whether the preview of a key reads services that take tokens of their own, made from the
// source's sign-in (the page sends it as `sourceAuth`).
enum class SourceSignIn { not_needed, needed };
// What the page offers after a key's preview: its migration, or nothing more.
enum class Offer { migration, preview_only };

// One workload key as the core and the page know it; a workload is added by its row. The page's
// table of keys (ui/src/generated/workloadKeys.ts) is written from these rows at build time.
struct WorkloadRow {
  std::string_view key;
  engine::WorkloadHandler handler;  // empty: the run has no migrator for the key
  preview::KeyPreview preview;
  SourceSignIn source_sign_in = SourceSignIn::not_needed;
  Offer offer = Offer::migration;
};

// Every workload key, in the order the page shows them.
std::span<const WorkloadRow> workload_rows();

// The migrator of every workload key that a run can carry; a key without a row is logged as
// skipped by the run.
const engine::DispatchTable& workload_table();

// The preview branch of a workload key or of one of its sub-keys "<key>_<view>"; null for neither.
preview::Branch preview_branch(std::string_view key);

// The `fetch_preview_data` command over the rows' preview branches.
Result<nlohmann::ordered_json> fetch_preview_data(const base::CommandArgs& args,
                                                  const preview::Services& services);

}  // namespace halvora::registry
