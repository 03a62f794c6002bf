/*
 * Posts request bodies over one curl handle that lives as long as the transport, and judges
 * endpoint addresses by their text alone. Each post resets the handle, sets every option again,
 * blocks until the transfer ends and returns either a status with a body or an error text. The
 * post does not run the address check itself, so callers have to do that first.
 */
#include "quorvel/ews/transport.hpp"

#include <curl/curl.h>

namespace quorvel::ews {

namespace {

// Curl may call this several times for one body, so it appends. Returning anything but the number
// of bytes offered would make curl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Curl keeps only a pointer to the header list, so this owner has to outlive the transfer that
// uses it.
struct Slist {
  curl_slist* list = nullptr;
  ~Slist() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

std::string scheme_of(const std::string& url) {
  const auto colon = url.find("://");
  return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

}  // namespace

// Peels the address from the outside in: "user@host:443/path" after the scheme loses its path,
// then everything up to the last @, then the port, leaving "host". Gives an empty text when there
// is no "://".
std::string endpoint_host(const std::string& url) {
  const auto start = url.find("://");
  if (start == std::string::npos) return {};
  auto rest = url.substr(start + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  // An IPv6 literal holds colons of its own, so it is cut at its bracket, which stays in the
  // result: "[::1]:8080" gives "[::1]".
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

std::string check_endpoint(const std::string& url) {
  for (const char c : url) {
    // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as control
    // characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      return "the EWS address holds a blank or a control character";
    }
  }
  const auto scheme = scheme_of(url);
  const auto host = endpoint_host(url);
  if (host.empty()) return "the EWS address " + url + " names no host";
  if (scheme == "https") return {};
  if (scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]")) {
    return {};
  }
  return "the EWS address " + url + " must use https (plain http only on this computer)";
}

CurlTransport::CurlTransport(std::chrono::milliseconds timeout)
    : m_curl(curl_easy_init()), m_timeout(timeout) {}

CurlTransport::~CurlTransport() { curl_easy_cleanup(static_cast<CURL*>(m_curl)); }

HttpReply CurlTransport::post(const std::string& url, const Headers& headers,
                              const std::string& body) {
  HttpReply reply;
  auto* curl = static_cast<CURL*>(m_curl);
  if (curl == nullptr) {
    reply.transport_error = "error sending request for url (" + url + "): curl is unavailable";
    return reply;
  }
  // Drops the options of the previous post, with their pointers to that call's body and reply, but
  // keeps open connections for reuse.
  curl_easy_reset(curl);
  Slist list;
  for (const auto& [name, value] : headers) list.add(name + ": " + value);
  // A header name with no value removes the header curl would add by itself, so a large body is
  // not held back waiting for a 100 Continue.
  list.add("Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.list);
  // Curl does not copy the body; it must stay unchanged until the transfer returns. The explicit
  // size below lets it hold zero bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  const CURLcode code = curl_easy_perform(curl);
  // An HTTP error status such as 500 is still CURLE_OK here and reaches the caller with its body.
  // Only a failed transfer takes this branch, leaving the status at 0.
  if (code != CURLE_OK) {
    const char* kind =
        code == CURLE_OPERATION_TIMEDOUT ? "operation timed out" : curl_easy_strerror(code);
    reply.transport_error = std::string("error sending request for url (") + url + "): " + kind;
    return reply;
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace quorvel::ews
