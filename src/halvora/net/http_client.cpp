#include "halvora/net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <mutex>
#include <thread>

#include "halvora/base/ascii.hpp"

#include "halvora/base/redaction.hpp"
#include "halvora/net/body_text.hpp"

namespace halvora::net {

namespace {

// Above this many unread bytes a transfer is paused until its reader catches up, so a slow
// reader never makes the client hold more than this much of a body.
constexpr std::size_t k_pause_above = 256 * 1024;
constexpr std::size_t k_max_idle_handles = 64;
// A response dropped with at most this much of its body still to come (by its Content-Length) is
// read to its end first, so that its connection stays open for the next request; dropping one
// with more to come closes the connection instead.
constexpr std::uint64_t k_finish_dropped_up_to = 64 * 1024;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string error_text(std::string_view kind, std::string_view url) {
  return std::string(kind) + " for url (" + base::redact_url(url) + ")";
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

struct Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  bool configured = false;  // the options that every transfer shares are set
};

// What a transfer set for itself, undone so that the handle serves the next one with the
// options that every transfer shares still in place (a reset would clear those too).
void clear_request_options(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{-1});
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_READDATA, nullptr);
}

}  // namespace

std::string sending_error(std::string_view url) { return error_text("error sending request", url); }
std::string redirect_error(std::string_view url) {
  return error_text("error following redirect", url);
}
std::string body_error(std::string_view url) {
  return error_text("request or response body error", url);
}
std::string decoding_error(std::string_view url) {
  return error_text("error decoding response body", url);
}

// The state shared by all transfers of one client: the DNS and TLS-session caches (behind the
// share handle's locks) and the idle transfer handles, each with the connections it keeps open.
// A thread takes back the handles it released last: their connections are the ones it used last,
// so each thread keeps a few connections busy instead of every thread waking them all in turn
// (a server may serve a connection that has lain idle more slowly, and the thread's memory is
// warm). Without handles of its own it takes the newest.
class HttpClient::Impl {
 public:
  explicit Impl(HttpClientOptions options) : m_options(options) {
    init_curl_once();
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~Impl() {
    for (auto& idle : m_idle) destroy(idle.handles);
    curl_share_cleanup(m_share);
  }

  Handles acquire() {
    {
      std::lock_guard lock(m_pool_mutex);
      if (!m_idle.empty()) {
        const auto self = std::this_thread::get_id();
        auto mine = std::find_if(m_idle.rbegin(), m_idle.rend(),
                                 [&](const IdleHandles& idle) { return idle.released_by == self; });
        if (mine == m_idle.rend()) mine = m_idle.rbegin();
        const Handles handles = mine->handles;
        m_idle.erase(std::next(mine).base());
        return handles;
      }
    }
    return {curl_easy_init(), curl_multi_init()};
  }

  void release(Handles handles) {
    std::lock_guard lock(m_pool_mutex);
    if (handles.easy != nullptr && handles.multi != nullptr && m_idle.size() < k_max_idle_handles) {
      clear_request_options(handles.easy);
      m_idle.push_back({handles, std::this_thread::get_id()});
    } else {
      destroy(handles);
    }
  }

  CURLSH* share() const { return m_share; }
  const HttpClientOptions& options() const { return m_options; }

 private:
  static void destroy(Handles handles) {
    if (handles.multi != nullptr) curl_multi_cleanup(handles.multi);
    if (handles.easy != nullptr) curl_easy_cleanup(handles.easy);
  }
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->m_locks.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->m_locks.at(static_cast<std::size_t>(data)).unlock();
  }

  HttpClientOptions m_options;
  CURLSH* m_share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
  std::mutex m_pool_mutex;
  struct IdleHandles {
    Handles handles;
    std::thread::id released_by;
  };
  std::vector<IdleHandles> m_idle;  // the newest last
};

// One exchange, from the request to the last byte of the answer, driven by its own multi handle
// so that the body can be pulled by the reader instead of pushed at it.
class Transfer {
 public:
  Transfer(std::shared_ptr<HttpClient::Impl> client, Request request)
      : m_client(std::move(client)),
        m_handles(m_client->acquire()),
        m_request(std::move(request)) {}

  ~Transfer() {
    if (m_added) {
      finish_small_rest();
      curl_multi_remove_handle(m_handles.multi, m_handles.easy);
    }
    curl_slist_free_all(m_header_list);
    m_client->release(m_handles);
  }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  Status start() {
    if (m_handles.easy == nullptr || m_handles.multi == nullptr || !m_request.is_valid()) {
      return fail(Error(ErrorKind::transport, sending_error(m_request.url())));
    }
    configure();
    if (curl_multi_add_handle(m_handles.multi, m_handles.easy) != CURLM_OK) {
      return fail(Error(ErrorKind::transport, sending_error(m_request.url())));
    }
    m_added = true;
    while (!m_final_headers && !m_done) {
      perform();
      if (!m_final_headers && !m_done) wait_for_sockets();
    }
    if (m_done && m_code != CURLE_OK && !m_final_headers)
      return fail(Error(ErrorKind::transport, start_error()));
    // A redirect that was not followed ends here too: it is the answer.
    m_final_headers = true;
    long status = 0;
    curl_easy_getinfo(m_handles.easy, CURLINFO_RESPONSE_CODE, &status);
    m_status = static_cast<int>(status);
    const char* effective = nullptr;
    curl_easy_getinfo(m_handles.easy, CURLINFO_EFFECTIVE_URL, &effective);
    m_url = effective != nullptr ? effective : m_request.url();
    return {};
  }

  Result<std::size_t> read(std::span<char> into) {
    auto more = fill();
    if (!more) return fail(more.error());
    if (!*more) return std::size_t{0};
    const auto count = std::min(into.size(), m_buffer.size() - m_read_pos);
    std::memcpy(into.data(), m_buffer.data() + m_read_pos, count);
    consume(count);
    return count;
  }

  // Appends the body to `out` until it holds `limit` bytes or the body ends, straight from the
  // received pieces.
  Status append_to(std::string& out, std::size_t limit) {
    while (out.size() < limit) {
      auto more = fill();
      if (!more) return fail(more.error());
      if (!*more) break;
      const auto count = std::min(limit - out.size(), m_buffer.size() - m_read_pos);
      if (out.empty() && m_read_pos == 0 && count == m_buffer.size()) {
        out.swap(m_buffer);
        m_buffer.clear();
        continue;
      }
      out.append(m_buffer, m_read_pos, count);
      consume(count);
    }
    return {};
  }

  int status() const { return m_status; }
  const std::string& url() const { return m_url; }
  const std::vector<Header>& headers() const { return m_headers; }

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& h : m_headers) {
      if (base::equals_ignoring_case(h.name, name)) return h.value;
    }
    return std::nullopt;
  }

  std::optional<std::uint64_t> content_length() const {
    const auto length = header("Content-Length");
    if (!length) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(length->data(), length->data() + length->size(), value);
    if (error != std::errc{} || end != length->data() + length->size()) return std::nullopt;
    return value;
  }

 private:
  // The options that every transfer of the client shares, set once per handle.
  void configure_shared() {
    CURL* e = m_handles.easy;
    const auto& options = m_client->options();
    curl_easy_setopt(e, CURLOPT_SHARE, m_client->share());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::on_read);
  }

  void configure() {
    CURL* e = m_handles.easy;
    if (!m_handles.configured) {
      configure_shared();
      m_handles.configured = true;
    }
    curl_easy_setopt(e, CURLOPT_URL, m_request.url().c_str());
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);

    const bool has_body = m_request.memory_body() != nullptr || m_request.has_stream_body();
    for (const auto& h : m_request.headers()) {
      const auto line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      m_header_list = curl_slist_append(m_header_list, line.c_str());
    }
    // libcurl would add a form Content-Type of its own and wait for "100 Continue" on large
    // bodies; neither belongs to the request as described.
    m_header_list = curl_slist_append(m_header_list, "Expect:");
    if (has_body && !m_request.header_value("Content-Type")) {
      m_header_list = curl_slist_append(m_header_list, "Content-Type:");
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_header_list);

    const auto& method = m_request.method();
    if (const auto& memory = m_request.memory_body()) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(memory->size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, memory->data());
    } else if (m_request.has_stream_body()) {
      m_source = m_request.take_stream_body();
      const auto size = m_source->size();
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_READDATA, this);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                       size ? static_cast<curl_off_t>(*size) : curl_off_t{-1});
    } else if (method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    }
    if (method != "GET" && method != "HEAD" && method != "POST") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  }

  // Lets curl move what it can without waiting.
  void perform() {
    int running = 0;
    if (curl_multi_perform(m_handles.multi, &running) != CURLM_OK) {
      m_done = true;
      m_code = CURLE_FAILED_INIT;
      return;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_handles.multi, &left)) {
      if (message->msg == CURLMSG_DONE) {
        m_done = true;
        m_code = message->data.result;
      }
    }
  }

  void wait_for_sockets() { curl_multi_poll(m_handles.multi, nullptr, 0, 1000, nullptr); }

  // Waits until unread body bytes are buffered (true) or the body has ended (false).
  Result<bool> fill() {
    while (m_read_pos == m_buffer.size() && !m_done) {
      if (m_paused) {
        m_paused = false;
        curl_easy_pause(m_handles.easy, CURLPAUSE_CONT);
        if (m_read_pos != m_buffer.size()) break;
      }
      perform();
      if (m_read_pos == m_buffer.size() && !m_done) wait_for_sockets();
    }
    if (m_read_pos != m_buffer.size()) return true;
    if (m_done && m_code != CURLE_OK)
      return fail(Error(ErrorKind::decoding, decoding_error(m_url)));
    return false;
  }

  // Reads and drops what is left of a body that its reader did not finish, when that is little
  // (k_finish_dropped_up_to) and the request's own body is all sent, so that the connection can
  // serve the next request.
  void finish_small_rest() {
    if (m_done || !m_final_headers) return;
    if (m_source && m_source->size() != m_sent) return;
    const auto length = content_length();
    if (!length || *length > m_received + k_finish_dropped_up_to) return;
    for (auto more = fill(); more && *more; more = fill()) consume(m_buffer.size() - m_read_pos);
  }

  void consume(std::size_t count) {
    m_read_pos += count;
    if (m_read_pos == m_buffer.size()) {
      m_buffer.clear();
      m_read_pos = 0;
    }
  }

  std::string start_error() const {
    if (m_source_failed) return body_error(m_request.url());
    if (m_code == CURLE_TOO_MANY_REDIRECTS ||
        (m_redirected && m_code == CURLE_UNSUPPORTED_PROTOCOL)) {
      return redirect_error(m_request.url());
    }
    return sending_error(m_request.url());
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      self.m_headers.clear();
      self.m_block_status = 0;
      const auto space = line.find(' ');
      if (space != std::string_view::npos) {
        const auto code = line.substr(space + 1, 3);
        std::from_chars(code.data(), code.data() + code.size(), self.m_block_status);
      }
      return line.size();
    }
    const auto content = trim(line);
    if (content.empty()) {
      const bool interim = self.m_block_status >= 100 && self.m_block_status < 200;
      bool redirect = false;
      if (self.m_block_status >= 300 && self.m_block_status < 400) {
        redirect = std::ranges::any_of(self.m_headers, [](const Header& h) {
          return base::equals_ignoring_case(h.name, "Location");
        });
      }
      if (redirect) self.m_redirected = true;
      if (!interim && !redirect) self.m_final_headers = true;
      return line.size();
    }
    const auto colon = content.find(':');
    if (colon != std::string_view::npos) {
      self.m_headers.push_back({std::string(trim(content.substr(0, colon))),
                                std::string(trim(content.substr(colon + 1)))});
    }
    return line.size();
  }

  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    self.m_final_headers = true;
    if (self.m_buffer.size() - self.m_read_pos >= k_pause_above) {
      self.m_paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self.m_buffer.append(data, size * count);
    self.m_received += size * count;
    return size * count;
  }

  static std::size_t on_read(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    auto read = self.m_source->read(std::span<char>(data, size * count));
    // A source that ends before the size it gave would leave the server waiting for the rest.
    const auto declared = self.m_source->size();
    if (!read || (*read == 0 && declared && self.m_sent < *declared)) {
      self.m_source_failed = true;
      return CURL_READFUNC_ABORT;
    }
    self.m_sent += *read;
    return *read;
  }

  std::shared_ptr<HttpClient::Impl> m_client;  // a response may outlive its client
  Handles m_handles;
  Request m_request;
  std::unique_ptr<BodySource> m_source;  // a body pulled by curl as it sends
  std::uint64_t m_sent = 0;              // the bytes of it sent so far
  curl_slist* m_header_list = nullptr;
  bool m_added = false;
  bool m_done = false;
  CURLcode m_code = CURLE_OK;
  bool m_final_headers = false;
  bool m_redirected = false;
  bool m_paused = false;
  bool m_source_failed = false;
  int m_block_status = 0;
  int m_status = 0;
  std::string m_url;
  std::vector<Header> m_headers;
  std::string m_buffer;
  std::size_t m_read_pos = 0;
  std::uint64_t m_received = 0;  // the bytes of the body received so far
};

Response::Response(std::unique_ptr<Transfer> transfer) : m_transfer(std::move(transfer)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const { return m_transfer->status(); }
const std::string& Response::url() const { return m_transfer->url(); }
const std::vector<Header>& Response::headers() const { return m_transfer->headers(); }

std::optional<std::string> Response::header(std::string_view name) const {
  return m_transfer->header(name);
}

std::optional<std::uint64_t> Response::content_length() const {
  return m_transfer->content_length();
}

Result<std::size_t> Response::read(std::span<char> into) { return m_transfer->read(into); }

Result<std::string> Response::read_up_to(std::size_t count) {
  std::string out;
  out.reserve(count);
  if (auto read = m_transfer->append_to(out, count); !read) return fail(read.error());
  return out;
}

Result<std::string> Response::bytes() {
  std::string out;
  if (auto read = m_transfer->append_to(out, out.max_size()); !read) return fail(read.error());
  return out;
}

Result<std::string> Response::text() {
  auto body = bytes();
  if (!body) return fail(body.error());
  return decode_body_text(*body, header("Content-Type").value_or(""));
}

Result<nlohmann::json> Response::json() {
  auto body = bytes();
  if (!body) return fail(body.error());
  auto parsed = nlohmann::json::parse(*body, nullptr, false);
  if (parsed.is_discarded()) return fail(Error(ErrorKind::decoding, decoding_error(url())));
  return parsed;
}

Status Response::stream_to(const std::function<Status(std::string_view)>& sink) {
  std::array<char, 64 * 1024> piece;  // not cleared: only what was read is passed on
  while (true) {
    auto got = read(piece);
    if (!got) return fail(got.error());
    if (*got == 0) return {};
    if (auto taken = sink(std::string_view(piece.data(), *got)); !taken) return taken;
  }
}

namespace {

class ResponseBody final : public BodySource {
 public:
  explicit ResponseBody(Response response) : m_response(std::move(response)) {}
  Result<std::size_t> read(std::span<char> into) override { return m_response.read(into); }
  std::optional<std::uint64_t> size() const override { return m_response.content_length(); }

 private:
  Response m_response;
};

}  // namespace

std::unique_ptr<BodySource> body_from(Response response) {
  return std::make_unique<ResponseBody>(std::move(response));
}

HttpClient::HttpClient(HttpClientOptions options) : m_impl(std::make_shared<Impl>(options)) {}
HttpClient::~HttpClient() = default;

Result<Response> HttpClient::send(Request request) {
  auto transfer = std::make_unique<Transfer>(m_impl, std::move(request));
  if (auto started = transfer->start(); !started) return fail(started.error());
  return Response(std::move(transfer));
}

}  // namespace halvora::net
