#pragma once

#include <string>
#include <string_view>

#include "halvora/base/result.hpp"

namespace halvora::net {

// Whether a status is success: 200 to 299, the only answers the services count as done.
constexpr bool is_success(int status) { return status >= 200 && status <= 299; }

// The registered reason phrase of an HTTP status ("Not Found"), or "" when it has none.
std::string_view reason_phrase(int status);

// The status as the error texts show it: "404 Not Found", "599 <unknown status code>".
std::string status_text(int status);

// "API Error {status_text}: {body}": how a refused request reads in a report.
std::string api_error_text(int status, std::string_view body);

// The service's own code of a refusal: the "code" string of the body's "error" object
// ("ErrorFolderExists", "resyncRequired"), or "" when the body is not such JSON.
std::string service_error_code(std::string_view body);

// A refused request as an error: kind `refused`, the status, the service's code and the text
// "API Error {status_text}: {body}", so that callers decide by status and code, never by text.
Error api_error(int status, std::string_view body);

}  // namespace halvora::net
