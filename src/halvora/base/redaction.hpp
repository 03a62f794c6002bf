#pragma once

#include <string>
#include <string_view>

namespace halvora::base {

// Every URL or header that reaches a console line, a log or a report goes through these.
// Pre-authenticated download and upload URLs carry their credential in the query, so a URL keeps
// only its scheme, host, port and path.
std::string redact_url(std::string_view url);

// The value of a header as it may be shown: credentials and cookies are replaced.
std::string redact_header(std::string_view name, std::string_view value);

// Replaces every URL inside a free text (an error text, a response body) by its redacted form.
std::string redact_urls_in_text(std::string_view text);

}  // namespace halvora::base
