#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::ews {

// What came back for one POST: the status and body, or a transport failure.
struct HttpReply {
  long status = 0;  // 0 when nothing was answered
  std::string body;
  std::string transport_error;  // set when the request could not be completed
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Sends SOAP requests. The real one is libcurl; tests may script answers.
class SoapTransport {
 public:
  virtual ~SoapTransport() = default;
  virtual HttpReply post(const std::string& url, const Headers& headers,
                         const std::string& body) = 0;
};

// libcurl with TLS verification on, no redirects followed, the system proxy variables honoured,
// one connection reused for every request, each request abandoned after `timeout`.
class CurlTransport final : public SoapTransport {
 public:
  explicit CurlTransport(std::chrono::milliseconds timeout = std::chrono::seconds(100));
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  HttpReply post(const std::string& url, const Headers& headers, const std::string& body) override;

 private:
  void* m_curl;
  std::chrono::milliseconds m_timeout;
};

// The EWS address: https, or http to a loopback host only (tests, local proxies). An empty text
// when it is acceptable, else why not.
std::string check_endpoint(const std::string& url);
// The host name of an endpoint URL.
std::string endpoint_host(const std::string& url);

}  // namespace quorvel::ews
