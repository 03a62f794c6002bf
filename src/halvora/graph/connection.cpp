/*
 * Derives the versioned Graph base address from the configured one.
 */
#include "halvora/graph/connection.hpp"

namespace halvora::graph {

std::string graph_v1(const base::Settings& settings) { return settings.graph_url + "/v1.0"; }

}  // namespace halvora::graph
