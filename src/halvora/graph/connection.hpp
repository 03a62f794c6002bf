#pragma once

#include <string>

#include "halvora/base/clock.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/net/http_client.hpp"

namespace halvora::graph {

// What every request of a run goes through: the run's one HTTP client and the sleeper that its
// throttling waits use (a recording one in tests, so a wait takes no time).
struct Connection {
  net::HttpClient& http;
  base::Sleeper& sleeper;
};

// The Graph endpoint of the settings: "{graph_url}/v1.0".
std::string graph_v1(const base::Settings& settings);

}  // namespace halvora::graph
