/*
 * Keeps the requests that the fake hosts received and decides which of them get an injected fault.
 * A Fault starts from a static maker, is narrowed by chained setters that change it in place, and
 * becomes a rule of a FaultBook; take() then walks the rules in the order they were added and
 * hands out a copy of the first that fires. RequestLog and FaultBook each guard their own vector
 * with a mutex and give out copies, so callers hold no reference into either.
 */
#include "traffic.hpp"

#include "halvora/base/ascii.hpp"

namespace halvora::fake {

namespace {

bool matches(std::string_view wanted, std::string_view actual) {
  return wanted.empty() || wanted == actual;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (base::equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

void RequestLog::add(RecordedRequest request) {
  std::lock_guard lock(m_mutex);
  m_requests.push_back(std::move(request));
}

std::vector<RecordedRequest> RequestLog::all() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::vector<RecordedRequest> RequestLog::matching(std::string_view host, std::string_view method,
                                                  const std::string& path_pattern) const {
  // Compiled before the lock is taken, so a malformed pattern throws std::regex_error without
  // holding up threads that are logging.
  const std::regex pattern(path_pattern);
  std::vector<RecordedRequest> found;
  std::lock_guard lock(m_mutex);
  for (const auto& r : m_requests) {
    if (matches(host, r.host) && matches(method, r.method) && std::regex_match(r.path, pattern)) {
      found.push_back(r);
    }
  }
  return found;
}

std::size_t RequestLog::count(std::string_view host, std::string_view method,
                              const std::string& path_pattern) const {
  return matching(host, method, path_pattern).size();
}

void RequestLog::clear() {
  std::lock_guard lock(m_mutex);
  m_requests.clear();
}

Fault Fault::status(int code) {
  Fault f;
  f.kind = Kind::status;
  f.code = code;
  f.body_text = R"({"error":{"code":"injected","message":"Injected fault"}})";
  f.content_type = "application/json";
  return f;
}

Fault Fault::drop_connection() {
  Fault f;
  f.kind = Kind::drop_connection;
  return f;
}

Fault Fault::cut_body_after(std::size_t bytes) {
  Fault f;
  f.kind = Kind::cut_body;
  f.cut_after = bytes;
  return f;
}

Fault Fault::latency(std::chrono::milliseconds pause) {
  Fault f;
  f.kind = Kind::latency;
  f.pause = pause;
  return f;
}

Fault& Fault::on(std::string host_name, std::string method_name, std::string path) {
  host = std::move(host_name);
  method = std::move(method_name);
  path_pattern = std::move(path);
  return *this;
}

Fault& Fault::retry_after(std::string value) {
  retry_after_value = std::move(value);
  return *this;
}

Fault& Fault::body(std::string text, std::string type) {
  body_text = std::move(text);
  content_type = std::move(type);
  return *this;
}

Fault& Fault::times(int count) {
  remaining = count;
  return *this;
}

Fault& Fault::after(int passes) {
  skip = passes;
  return *this;
}

int FaultBook::add(Fault fault) {
  std::lock_guard lock(m_mutex);
  std::regex pattern(fault.path_pattern);
  m_rules.push_back({std::move(fault), std::move(pattern)});
  return static_cast<int>(m_rules.size()) - 1;
}

std::optional<Fault> FaultBook::take(std::string_view host, std::string_view method,
                                     const std::string& path) {
  std::lock_guard lock(m_mutex);
  for (auto& rule : m_rules) {
    if (rule.fault.remaining == 0) continue;
    if (!matches(rule.fault.host, host) || !matches(rule.fault.method, method) ||
        !std::regex_match(path, rule.pattern)) {
      continue;
    }
    // A request let through still counts as seen, and the search goes on to later rules. With
    // after(2).times(1), seen is 0 and then 1 for the first two matches, which pass; the third
    // finds 2 < 2 false, fires and takes remaining from 1 to 0.
    if (rule.seen++ < rule.fault.skip) continue;
    // A negative count stays as it is, so it never reaches the 0 that disarms a rule.
    if (rule.fault.remaining > 0) --rule.fault.remaining;
    ++rule.hits;
    return rule.fault;
  }
  return std::nullopt;
}

int FaultBook::hits(int id) const {
  std::lock_guard lock(m_mutex);
  // The id is the rule's index, so clear() makes earlier ids stale; at() throws std::out_of_range
  // when no rule has it.
  return m_rules.at(static_cast<std::size_t>(id)).hits;
}

void FaultBook::clear() {
  std::lock_guard lock(m_mutex);
  m_rules.clear();
}

}  // namespace halvora::fake
