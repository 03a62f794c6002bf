#pragma once

#include <string>
#include <string_view>

namespace halvora::net {

// Whether a status is success: 200 to 299, the only answers the services count as done.
constexpr bool is_success(int status) { return status >= 200 && status <= 299; }

// The registered reason phrase of an HTTP status ("Not Found"), or "" when it has none.
std::string_view reason_phrase(int status);

// The status as the error texts show it: "404 Not Found", "599 <unknown status code>".
std::string status_text(int status);

// "API Error {status_text}: {body}": how a refused request reads in a report.
std::string api_error_text(int status, std::string_view body);

// Whether an error text is the "API Error" text of that status, so that a caller can tell a
// refusal it expects (409: it exists already, 403: access denied) from other failures.
bool is_api_error(std::string_view error, int status);

}  // namespace halvora::net
