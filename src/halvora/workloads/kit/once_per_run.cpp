#include "halvora/workloads/kit/once_per_run.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace halvora::workloads::kit {

namespace {

// Who did the work of a key in this run, and how many entries of its report failed by it.
struct DoneOnce {
  std::string label;
  std::uint64_t failed = 0;
};

std::string skipped_text(const TenantWork& tenant_work, const DoneOnce& done) {
  std::string text = std::string(tenant_work.done) + " with " + done.label;
  if (done.failed == 0) return text;
  return text + ", where it failed: " + std::to_string(done.failed) +
         (done.failed == 1 ? " failed entry" : " failed entries") + " in that report";
}

}  // namespace

Status once_per_run(const engine::Scope& scope, const TenantWork& tenant_work,
                    const std::function<Status()>& work) {
  bool first = false;
  const auto done = scope.run_state().once<DoneOnce>("once " + std::string(tenant_work.key), [&] {
    first = true;
    // Counted as failed until the work ends, so work that throws is not taken for success.
    return std::make_shared<DoneOnce>(DoneOnce{scope.label(), 1});
  });
  if (!first) {
    scope.log(tenant_work.item_type, tenant_work.item_name, engine::ItemStatus::skipped,
              skipped_text(tenant_work, *done));
    return {};
  }
  const auto failed_before = scope.failed_items();
  auto ended = work();
  done->failed = scope.failed_items() - failed_before + (ended ? 0 : 1);
  return ended;
}

}  // namespace halvora::workloads::kit
