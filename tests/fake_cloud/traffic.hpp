#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvora::fake {

// One request as a host received it. Headers are kept as sent (tests look for Authorization).
struct RecordedRequest {
  std::string host;  // "identity", "graph", "download", "upload", ...
  std::string method;
  std::string path;   // raw, still percent-encoded
  std::string query;  // raw, without "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t body_size = 0;
  std::string body_start;  // the first 4 KiB of the body (forms, JSON)

  std::optional<std::string> header(std::string_view name) const;
};

// Every request of every host, in the order they arrived.
class RequestLog {
 public:
  void add(RecordedRequest request);
  std::vector<RecordedRequest> all() const;
  // Requests to `host` ("" for any) whose method matches ("" for any) and whose whole raw path
  // matches the regular expression.
  std::vector<RecordedRequest> matching(std::string_view host, std::string_view method,
                                        const std::string& path_pattern) const;
  std::size_t count(std::string_view host, std::string_view method,
                    const std::string& path_pattern) const;
  void clear();

 private:
  mutable std::mutex m_mutex;
  std::vector<RecordedRequest> m_requests;
};

// A fault that a host injects into the requests that match it, in place of (or on top of) the
// normal answer. Built fluently:
//   cloud.faults().add(Fault::status(429).retry_after("2").on("graph", "GET",
//   "/v1.0/users").times(2));
struct Fault {
  enum class Kind { status, drop_connection, cut_body, latency };

  static Fault status(int code);
  static Fault drop_connection();
  // The normal answer, but the connection closes after `bytes` bytes of its body.
  static Fault cut_body_after(std::size_t bytes);
  // The normal answer after a real pause; keep it to a few milliseconds in tests.
  static Fault latency(std::chrono::milliseconds pause);

  Fault& on(std::string host_name, std::string method_name, std::string path);
  Fault& retry_after(std::string value);
  Fault& body(std::string text, std::string type = "application/json");
  Fault& times(int count);   // -1: every matching request
  Fault& after(int passes);  // let this many matching requests through first

  Kind kind = Kind::status;
  std::string host;
  std::string method;
  std::string path_pattern = ".*";
  int code = 0;
  std::optional<std::string> retry_after_value;
  std::string body_text;
  std::string content_type;
  std::chrono::milliseconds pause{0};
  std::size_t cut_after = 0;
  int remaining = 1;
  int skip = 0;
};

class FaultBook {
 public:
  // Gives the rule's id for hits().
  int add(Fault fault);
  // The first rule that matches and is still armed; counts the hit.
  std::optional<Fault> take(std::string_view host, std::string_view method,
                            const std::string& path);
  int hits(int id) const;
  void clear();

 private:
  struct Rule {
    Fault fault;
    std::regex pattern;
    int hits = 0;
    int seen = 0;
  };
  mutable std::mutex m_mutex;
  std::vector<Rule> m_rules;
};

}  // namespace halvora::fake
