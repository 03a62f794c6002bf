/*
 * Returns one value-initialised dispatch table, built on the first call.
 */
#include "halvora/app/workload_table.hpp"

namespace halvora::app {

const engine::DispatchTable& workload_table() {
  static const engine::DispatchTable k_table{};
  return k_table;
}

}  // namespace halvora::app
