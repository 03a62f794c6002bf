#pragma once

#include <istream>
#include <string>
#include <vector>

#include "halvora/base/clock.hpp"
#include "quorvel/ews/transport.hpp"
#include "quorvel/output/records.hpp"

namespace quorvel::cli {

// Main: parses the arguments, runs one mode and writes its records. Standard input is read only
// with --stdin. Gives the process exit code, 0 on every path.
int run_program(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                output::RecordWriter& records, const std::string& endpoint,
                const std::string& autodiscover_url, ews::SoapTransport& transport,
                halvora::base::Sleeper& sleeper);

}  // namespace quorvel::cli
