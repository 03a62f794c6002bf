/*
 * Reads the two service addresses from the environment, with Exchange Online defaults when a
 * variable is unset or empty, and hands them with the arguments, streams and HTTP transport to
 * run_program, whose result becomes the exit code.
 */
#include <curl/curl.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "quorvel/cli/program.hpp"
#include "quorvel/ews/transport.hpp"
#include "quorvel/output/records.hpp"

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const char* configured = std::getenv("HALVORA_EWS_URL");
  const std::string endpoint = configured != nullptr && *configured != '\0'
                                   ? configured
                                   : "https://outlook.office365.com/EWS/Exchange.asmx";
  const char* autodiscover = std::getenv("HALVORA_AUTODISCOVER_URL");
  const std::string autodiscover_url =
      autodiscover != nullptr && *autodiscover != '\0'
          ? autodiscover
          : "https://autodiscover-s.outlook.com/autodiscover/autodiscover.svc";
  std::ios::sync_with_stdio(false);
  int code = 0;
  {
    quorvel::output::RecordWriter records(std::cout);
    // libcurl must not be used after curl_global_cleanup, so the inner block ends the transport's
    // life before that call.
    quorvel::ews::CurlTransport transport;
    code = quorvel::cli::run_program(args, std::cin, std::cout, records, endpoint, autodiscover_url,
                                     transport, halvora::base::real_sleeper());
  }
  curl_global_cleanup();
  return code;
}
