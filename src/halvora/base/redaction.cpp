/*
 * Removes credentials from URLs, header values and free text before they are shown. The text scan
 * finds each http or https URL, passes it through the single-URL cut and copies everything else
 * unchanged.
 */
#include "halvora/base/redaction.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "halvora/base/ascii.hpp"

namespace halvora::base {

namespace {

bool ends_url(char c) {
  // The cast is needed because isspace is undefined for negative char values.
  return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' ||
         c == '>' || c == ')';
}

}  // namespace

std::string redact_url(std::string_view url) {
  // Cuts at whichever comes first, so `/p?x=1#y` becomes `/p`.
  const auto cut = url.find_first_of("?#");
  if (cut == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, cut));
}

std::string redact_header(std::string_view name, std::string_view value) {
  static constexpr std::array<std::string_view, 5> k_secret_headers = {
      "authorization", "cookie", "set-cookie", "proxy-authorization", "x-halvora-secret"};
  for (const auto secret : k_secret_headers) {
    if (equals_ignoring_case(name, secret)) return "[redacted]";
  }
  return std::string(value);
}

std::string redact_urls_in_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto http = text.find("http", pos);
    if (http == std::string_view::npos) break;
    const auto rest = text.substr(http);
    if (!rest.starts_with("http://") && !rest.starts_with("https://")) {
      // A bare "http" is copied and stepped over, so the search moves on.
      out.append(text.substr(pos, http + 4 - pos));
      pos = http + 4;
      continue;
    }
    out.append(text.substr(pos, http - pos));
    auto end = http;
    while (end < text.size() && !ends_url(text[end])) ++end;
    out.append(redact_url(text.substr(http, end - http)));
    // The character that ended the URL is not consumed; the next copy keeps it.
    pos = end;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

}  // namespace halvora::base
