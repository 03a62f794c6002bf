/*
 * Runs an HTTP server on the loopback address end to end: requests arrive over real sockets and
 * reach a command, a shell operation, the event stream or the page's files, or are refused. The
 * fixture starts one server for each test, and serve() adds others with their own limits and a
 * fake clock, so hours pass at once. Test commands report through a shared Probe and wait there
 * until the test lets them go. An httplib client sends ordinary requests; RawConnection is used
 * where exact bytes or the end of a connection matter.
 */
#include "halvora/app/loopback_server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <map>
#include <thread>

#include "fake_clock.hpp"
#include "halvora/base/ascii.hpp"
#include "halvora/base/atomic_file.hpp"
#include "halvora/base/posix_process_launcher.hpp"
#include "halvora/base/settings.hpp"
#include "shell_fakes.hpp"
#include "temp_dir.hpp"

namespace halvora::app {
namespace {

// One case below holds this text with its last character changed; keep the two in step, or that
// case no longer tests a near miss.
constexpr const char* k_secret = "5ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2";

// A door that commands wait at until the test opens it for them, one at a time.
class Gate {
 public:
  // The arrival number serves as a ticket, so commands leave in the order they came: the third to
  // arrive waits until open_one() has been called three times. Openings are counted, so one made
  // before its command arrives is not lost.
  void pass() {
    std::unique_lock lock(m_mutex);
    const int ticket = ++m_arrived;
    // Wakes a test blocked in wait_for_arrivals(), which shares the condition variable with the
    // commands.
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_opened >= ticket; });
  }
  // `count` is the total since the gate was made, including commands that have already left, so a
  // test that uses the gate repeatedly must keep a running number.
  void wait_for_arrivals(int count) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_arrived >= count; });
  }
  void open_one() {
    std::lock_guard lock(m_mutex);
    ++m_opened;
    // Waiters have different conditions, so all are woken and each checks its own; waking one
    // could pick a command whose ticket is not due yet.
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_arrived = 0;
  int m_opened = 0;
};

// What the test commands report to the test and wait for.
struct Probe {
  // Atomic because the server may run commands on several threads. Tests compare it to prove that
  // a refused request ran nothing.
  std::atomic<int> calls{0};
  Gate gate;
  // One count for each of the two slow commands. A latch cannot be reset, so a test may call each
  // of them once.
  std::latch slow_started{2};
  // Declared before the shared futures, which are taken from these promises during construction.
  // Each promise can be fulfilled once.
  std::promise<void> release_a, release_b;
  std::shared_future<void> a = release_a.get_future().share();
  std::shared_future<void> b = release_b.get_future().share();
};

// Answers the number of the call, counting from 1, so a test can tell from the body alone which
// call it was and that none was skipped or repeated.
Result<registry::CommandAnswer> count(registry::CommandCall& call) {
  auto probe = call.state<Probe>();
  if (!probe) return fail(probe.error());
  return ++(*probe)->calls;
}

// Signals its start, then blocks until the test fulfils the promise of its letter. The letter is a
// template argument because a row holds a plain function, which has nowhere to keep a value of its
// own.
template <char Which>
Result<registry::CommandAnswer> slow(registry::CommandCall& call) {
  auto probe = call.state<Probe>();
  if (!probe) return fail(probe.error());
  (*probe)->slow_started.count_down();
  (Which == 'a' ? (*probe)->a : (*probe)->b).wait();
  return std::string(1, Which);
}

// Stays in flight for as long as the test likes: it reaches the gate, is seen by
// wait_for_arrivals(), and answers only after an open_one() that covers its ticket.
Result<registry::CommandAnswer> hold(registry::CommandCall& call) {
  auto probe = call.state<Probe>();
  if (!probe) return fail(probe.error());
  (*probe)->gate.pass();
  return "held";
}

// Emits the payloads 0 to 99 from one thread and answers after the last, so a client that has the
// answer knows that all the ticks are in the hub.
Result<registry::CommandAnswer> emit_ticks(registry::CommandCall& call) {
  for (int i = 0; i < 100; ++i) {
    if (auto sent = call.app().emit("tick", i); !sent) return fail(sent.error());
  }
  return nullptr;
}

Result<registry::CommandAnswer> refuse(registry::CommandCall&) {
  return fail("Graph API Error: 403 Forbidden");
}

// The commands that block run as tasks. Inline commands run one at a time, so a blocked one would
// hold up `count`, which several tests call while others are waiting.
constexpr std::array k_rows{
    registry::Command{"count", registry::Runs::inline_on_strand, count},
    registry::Command{"slow_a", registry::Runs::task, slow<'a'>},
    registry::Command{"slow_b", registry::Runs::task, slow<'b'>},
    registry::Command{"hold", registry::Runs::task, hold},
    registry::Command{"emit_ticks", registry::Runs::task, emit_ticks},
    registry::Command{"refuse", registry::Runs::task, refuse},
};

class LoopbackServerTest : public ::testing::Test {
 protected:
  // The probe is registered before the server starts, so no request can find the state missing.
  // Port 0 lets the system pick a free one, which keeps tests that run side by side apart.
  void SetUp() override {
    m_app.state().manage(m_probe);
    ASSERT_TRUE(m_server.bind(0).has_value());
    m_server.start();
  }
  // Stops every server while the dispatcher, the hub and the assets still exist, since members are
  // destroyed only after this.
  void TearDown() override {
    for (auto& server : m_servers) server->stop();
    m_server.stop();
  }

  // A server of its own limits and of the fake clock, over the same parts, serving until the
  // test ends.
  LoopbackServer& serve(ServerLimits limits) {
    // Held by pointer, so the reference returned stays valid when a later call makes the vector
    // grow.
    auto& server = *m_servers.emplace_back(std::make_unique<LoopbackServer>(
        LoopbackServer::Parts{m_assets, m_dispatcher, m_shell, m_events}, base::Secret(k_secret),
        limits, m_clock));
    // A fatal assertion needs a function returning void, so this one only records the failure.
    EXPECT_TRUE(server.bind(0).has_value());
    server.start();
    return server;
  }

  httplib::Client client(std::string_view cookie = k_secret) { return client_of(m_server, cookie); }

  static httplib::Client client_of(const LoopbackServer& server,
                                   std::string_view cookie = k_secret) {
    httplib::Client c("127.0.0.1", server.port());
    // Leaves bodies as they were sent, so that tests can look at the compressed bytes and the
    // encoding header.
    c.set_decompress(false);
    // An empty cookie means that no Cookie header is sent, which is how tests make a client
    // without the secret.
    if (!cookie.empty()) c.set_default_headers({{"Cookie", "halvora_key=" + std::string(cookie)}});
    return c;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(m_server.port()); }

  // A request to `server` with the secret; `lines` (each ending in CRLF) join its head.
  static std::string request(const LoopbackServer& server, std::string_view start,
                             std::string_view lines = "", std::string_view body = "") {
    // The line break after `lines` is the blank line that ends the head. No Content-Length is
    // added: a request with a body must name its length in `lines`, which lets tests send a wrong
    // one.
    return std::string(start) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
           "\r\nX-Halvora-Secret: " + k_secret + "\r\n" + std::string(lines) + "\r\n" +
           std::string(body);
  }

  // Returns once `server` has read what was sent to it before: a request with the secret on a
  // connection of its own is read in the same turn of the server's watcher or a later one.
  static void settle(const LoopbackServer& server) {
    const auto answer = client_of(server).Get("/ipc");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }

  // Members are built in this order and destroyed in reverse, so each part stands after those it
  // is built from. The clock comes before the extra servers because they read the time from it for
  // as long as they run.
  std::shared_ptr<Probe> m_probe = std::make_shared<Probe>();
  EventHub m_events;
  base::Settings m_settings = base::Settings::defaults();
  base::PosixProcessLauncher m_launcher;
  // Exit requests are dropped here; no command in these rows makes one.
  registry::AppHandle m_app{m_events, m_settings, m_launcher, [](int) {}};
  base::TaskPool m_tasks;
  Dispatcher m_dispatcher{k_rows, m_app, m_tasks};
  PermissionSet m_permissions = build_permission_set();
  testing::RecordingWindows m_windows;
  testing::ScriptedDialogs m_dialogs;
  testing::RecordingUrlOpener m_urls;
  ShellOperations m_shell{{k_identity, m_permissions, m_windows, m_dialogs, m_urls, m_events}};
  AssetTable m_assets = embedded_assets();
  LoopbackServer m_server{{m_assets, m_dispatcher, m_shell, m_events}, base::Secret(k_secret)};
  halvora::testing::FakeClock m_clock;
  std::vector<std::unique_ptr<LoopbackServer>> m_servers;
};

TEST_F(LoopbackServerTest, ARequestWithoutTheSecretOrFromAnotherSiteRunsNothing) {
  struct Case {
    std::string_view label;
    std::string_view cookie;
    httplib::Headers headers;
    int status;       // of the command and the event stream
    int page_status;  // of the page's own files, which hold no secret
  };
  const std::string port = std::to_string(m_server.port());
  const std::string secret(k_secret);
  // A missing or wrong secret gives 403 for commands and events but not for the page's files. A
  // foreign Host or Origin gives 403 for everything, even with a good cookie. A Host, Origin or
  // secret header sent twice gives 400 for everything, also when both values are the same or one
  // of them is right.
  const Case cases[] = {
      {"no secret", "", {}, 403, 200},
      {"wrong secret", "5ec2e7", {}, 403, 200},
      {"secret with one character changed",
       "5ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec3",
       {},
       403,
       200},
      {"wrong secret in the header", "", {{"X-Halvora-Secret", "5ec2e7"}}, 403, 200},
      {"the header names the secret twice",
       "",
       {{"X-Halvora-Secret", secret}, {"X-Halvora-Secret", secret}},
       400,
       400},
      {"two secret headers beside a good cookie",
       k_secret,
       {{"X-Halvora-Secret", secret}, {"X-Halvora-Secret", "5ec2e7"}},
       400,
       400},
      {"foreign Host (DNS rebinding)", k_secret, {{"Host", "attacker.example:" + port}}, 403, 403},
      {"Host on another port", k_secret, {{"Host", "127.0.0.1:1"}}, 403, 403},
      {"two Hosts",
       k_secret,
       {{"Host", "127.0.0.1:" + port}, {"Host", "attacker.example"}},
       400,
       400},
      {"foreign Origin", k_secret, {{"Origin", "https://attacker.example"}}, 403, 403},
      {"opaque Origin", k_secret, {{"Origin", "null"}}, 403, 403},
      {"Origin on another port", k_secret, {{"Origin", "http://127.0.0.1:1"}}, 403, 403},
      {"two Origins",
       k_secret,
       {{"Origin", "http://127.0.0.1:" + port}, {"Origin", "https://attacker.example"}},
       400,
       400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cookie is a default of the client and the case's headers join each request, so all four
    // requests of a case carry the same credentials.
    auto cli = client(c.cookie);
    const auto call = cli.Post("/ipc/count", c.headers, "{}", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, c.status);
    const auto names = cli.Get("/ipc", c.headers);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->status, c.status);
    const auto stream = cli.Get("/events", c.headers);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->status, c.status);
    const auto page = cli.Get("/", c.headers);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.page_status);
    // The page is open to callers without the secret, so its body must not contain it.
    EXPECT_EQ(page->body.find(secret), std::string::npos);
  }
  // Checked after all the cases: a refusal must come before the command runs, not merely replace
  // its answer.
  EXPECT_EQ(m_probe->calls, 0);

  // The secret in the header (a browser tab) or in the cookie (the window), from either host name.
  const httplib::Headers same_site = {{"Host", "localhost:" + port},
                                      {"Origin", "http://localhost:" + port}};
  auto by_cookie = client();
  const auto call = by_cookie.Post("/ipc/count", same_site, "{}", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
  auto by_header = client("");
  by_header.set_default_headers({{"X-Halvora-Secret", secret}});
  EXPECT_EQ(by_header.Post("/ipc/count", "{}", "application/json")->status, 200);
  // Exactly the two accepted calls ran.
  EXPECT_EQ(m_probe->calls, 2);
}

TEST_F(LoopbackServerTest, TheBrowserAddressCarriesTheSecretInItsFragmentOnly) {
  // A browser keeps the fragment to itself, so opening this address does not put the secret in a
  // request line.
  EXPECT_EQ(m_server.browser_address(), m_server.origin() + "/#secret=" + k_secret);
  // No path sets the cookie or opens a page under /launch/, whatever follows it.
  auto cli = client("");
  // The right secret, a wrong one and none at all get the same refusal, so the path does not
  // reveal whether a guess was right.
  for (const std::string& path :
       {"/launch/" + std::string(k_secret), std::string("/launch/zz"), std::string("/launch/")}) {
    SCOPED_TRACE(path);
    const auto answer = cli.Get(path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403);
    EXPECT_FALSE(answer->has_header("Set-Cookie"));
  }
}

TEST_F(LoopbackServerTest, CommandsAnswerTheirResultOrTheirRejectionAsJson) {
  struct Case {
    std::string_view path;
    std::string_view body;
    httplib::Headers headers;
    int status;
    nlohmann::json answer;
  };
  // The rows share one counter, so their order matters: the first two calls answer 1 and 2, and
  // the empty body counts as a call without arguments. Escapes in the path are decoded before the
  // name is looked up: "count%20" becomes "count " and is not found, and "window%3Aset_title" is
  // refused under its plain name. The last row is refused for the window named in its header.
  const Case cases[] = {
      {"/ipc/count", "{}", {}, 200, 1},
      {"/ipc/count", "", {}, 200, 2},
      {"/ipc/refuse", "{}", {}, 400, "Graph API Error: 403 Forbidden"},
      {"/ipc/Count", "{}", {}, 400, "Command Count not found"},
      {"/ipc/count%20", "{}", {}, 400, "Command count  not found"},
      {"/ipc/count", "{not json", {}, 400, "the call's arguments are not JSON"},
      {"/ipc/app:version", "{}", {}, 200, "1.1.0"},
      {"/ipc/window%3Aset_title", "{}", {}, 400, "Command window:set_title not allowed by ACL"},
      {"/ipc/window:show",
       "{}",
       {{"X-Halvora-Window", "settings"}},
       400,
       "Command window:show not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto cli = client();
    const auto response =
        cli.Post(std::string(c.path), c.headers, std::string(c.body), "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    // Compared as JSON values, because an answer may be a bare number or a quoted string as well
    // as an object.
    EXPECT_EQ(nlohmann::json::parse(response->body), c.answer);
  }
}

TEST_F(LoopbackServerTest, InputThatWouldRecurseWithoutBoundIsRefusedAndTheServerLivesOn) {
  std::string deep_payload = R"({"event":"deep","payload":)";
  // Brackets opened 100,000 times and closed as often make valid JSON, so only its depth can be
  // the reason for refusing it.
  for (int i = 0; i < 100'000; ++i) deep_payload += "[";
  for (int i = 0; i < 100'000; ++i) deep_payload += "]";
  deep_payload += "}";
  const std::string long_target(50'000, 'x');
  struct Case {
    std::string_view label;
    std::string path;
    std::string body;
    int status;
    std::string answer;
  };
  // Depth is refused with a message, while length alone is not: the long URL is accepted, and the
  // long target is rejected only because it may not be opened. The long command name fails
  // earlier, as a request line, and so has no JSON answer.
  const Case cases[] = {
      {"a payload nested 100,000 deep", "/ipc/event:emit", deep_payload, 400,
       R"("the call's arguments are nested deeper than 256 levels")"},
      {"a 50,000-character target to open", "/ipc/shell:open",
       nlohmann::json{{"path", long_target}}.dump(), 400,
       nlohmann::json("Not allowed to open " + long_target).dump()},
      {"a 50,000-character URL to open", "/ipc/shell:open",
       nlohmann::json{{"path", "https://" + long_target}}.dump(), 200, "null"},
      {"a command name of 5,000 characters", "/ipc/" + std::string(5'000, 'a'), "{}", 414, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto cli = client();
    const auto response = cli.Post(c.path, c.body, "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.answer);
  }
  // Recursion without a bound would overflow the stack and end the process, so a further answer
  // shows that the server survived all the cases.
  EXPECT_EQ(client().Post("/ipc/count", "{}", "application/json")->status, 200);
}

// One connection of the test's own making, written and read byte by byte. Every read gives up
// after 30 seconds: no wait of these tests is nearly as long, but a fault must not hang them.
class RawConnection {
 public:
  struct Answer {
    std::string status_line;  // "" when the connection ended first
    std::string head;
    std::string body;
  };

  // `receive_buffer` makes the socket's receive buffer that small (0: the system's).
  explicit RawConnection(std::uint16_t port, int receive_buffer = 0)
      : m_socket(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Set before connecting, because the window offered to the other side is settled while the
    // connection is made.
    if (receive_buffer > 0) {
      ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    // After this long a read fails, receive() returns false and the test sees an empty status line
    // or a short body instead of hanging.
    const timeval limit{30, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection is remembered: send() then does nothing and answer() comes back empty,
    // which the test reports as a wrong status line.
    m_connected = ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(m_socket); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // The system may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
  // closed connection into an error, where a signal would end the test process. Stopping quietly
  // is intended: a server may refuse a request before all of it is sent, and its answer is still
  // worth reading.
  void send(std::string_view bytes) {
    while (m_connected && !bytes.empty()) {
      const ssize_t sent = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  // The next answer, its body read by its Content-Length.
  Answer answer() {
    Answer answer;
    std::size_t head_end;
    // One read may bring half a head or several answers. What lies beyond the current answer stays
    // in m_pending for the next call, which is how answers to requests sent together are told
    // apart.
    while ((head_end = m_pending.find("\r\n\r\n")) == std::string::npos) {
      if (!receive()) return answer;
    }
    answer.head = m_pending.substr(0, head_end + 4);
    answer.status_line = answer.head.substr(0, answer.head.find("\r\n"));
    m_pending.erase(0, head_end + 4);
    const std::string lower = base::ascii_lower(answer.head);
    // The line break in the search text ties the match to the start of a header line. The text is
    // 18 characters long, which is the offset to the number.
    const auto length_at = lower.find("\r\ncontent-length: ");
    const std::size_t length =
        length_at == std::string::npos ? 0 : std::stoul(lower.substr(length_at + 18));
    // Stops early if the connection ends, leaving a body shorter than its announced length.
    while (m_pending.size() < length && receive()) {
    }
    answer.body = m_pending.substr(0, length);
    m_pending.erase(0, std::min(length, m_pending.size()));
    return answer;
  }

  // Whether the server ends the connection now, with nothing more sent.
  bool ends() {
    // Waits for the end and takes a byte if one comes instead, so it belongs after the last answer
    // has been read. A reset counts as an end too, because closing a socket with unread input
    // sends one. A timeout is a different error and gives false.
    char byte;
    const ssize_t got = ::recv(m_socket, &byte, 1, 0);
    return m_pending.empty() && (got == 0 || (got < 0 && errno == ECONNRESET));
  }
  // Whether the connection is still open: neither bytes nor its end have arrived.
  bool open_now() const {
    // A timeout of 0 makes poll look without waiting. Both data and a closed connection would make
    // the socket readable, so no event means that neither has arrived.
    pollfd entry{m_socket, POLLIN, 0};
    return m_pending.empty() && ::poll(&entry, 1, 0) == 0;
  }

 private:
  bool receive() {
    char buffer[16384];
    const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
    // The end of the connection, an error and the timeout all read as "nothing more".
    if (got <= 0) return false;
    m_pending.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int m_socket;
  bool m_connected = false;
  // Bytes received but not yet handed out as part of an answer.
  std::string m_pending;
};

// Sends `request` whole on a new connection and gives the answer's status line, or "" when the
// connection ended without one.
std::string raw_status_line(std::uint16_t port, const std::string& request) {
  RawConnection connection(port);
  connection.send(request);
  return connection.answer().status_line;
}

TEST_F(LoopbackServerTest, RequestHeadsBeyondTheirBoundsAreRefusedBeforeTheyAreStored) {
  // The blank line is left out so that the cases can add header lines before it, or never finish
  // the head.
  const std::string start = "GET /ipc HTTP/1.1\r\nHost: " + host() +
                            "\r\nX-Halvora-Secret: " + k_secret + "\r\nConnection: close\r\n";
  auto lines = [](std::size_t count, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      text += "X-Filler-" + std::to_string(i) + ": " + std::string(length, 'f') + "\r\n";
    }
    return text;
  };
  struct Case {
    std::string_view label;
    std::string request;
    std::string status_line;
  };
  // Each case breaks one bound. 90 lines of 500 bytes come to about 46 KB and pass; 70 lines of
  // 1,000 come to about 71 KB and fail on their total, though their number and single lengths are
  // allowed. The flood has no blank line, so its answer must come while the head is still
  // incomplete.
  const Case cases[] = {
      {"90 header lines of 500 bytes", start + lines(90, 500) + "\r\n", "HTTP/1.1 200 OK"},
      {"a request line of 9,000 bytes",
       "GET /" + std::string(9'000, 'a') + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n",
       "HTTP/1.1 414 URI Too Long"},
      {"a header line of 9,000 bytes", start + lines(1, 9'000) + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"101 header lines", start + lines(101, 1) + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"70 header lines of 1,000 bytes", start + lines(70, 1'000) + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a flood of 100,000 header lines that never ends", start + lines(100'000, 1),
       "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(raw_status_line(m_server.port(), c.request), c.status_line);
  }
  EXPECT_EQ(client().Post("/ipc/count", "{}", "application/json")->status, 200);
}

TEST_F(LoopbackServerTest, AShellOperationActsForTheWindowNamedInItsHeader) {
  auto cli = client();
  ASSERT_EQ(cli.Post("/ipc/window:close", {{"X-Halvora-Window", "splashscreen"}}, "{}",
                     "application/json")
                ->status,
            200);
  // Without the header the operation acts for the window "main".
  ASSERT_EQ(cli.Post("/ipc/window:minimize", "{}", "application/json")->status, 200);
  EXPECT_EQ(m_windows.actions(),
            (std::vector<std::pair<std::string, WindowAction>>{
                {"splashscreen", WindowAction::close}, {"main", WindowAction::minimize}}));
}

TEST_F(LoopbackServerTest, TwoSlowTaskCommandsAnswerInTheOrderTheyFinish) {
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<std::string> answers;
  auto call = [&](std::string name) {
    auto cli = client();
    // The client must not give up while its command is held.
    cli.set_read_timeout(std::chrono::hours(1));
    const auto response = cli.Post("/ipc/" + name, "{}", "application/json");
    std::lock_guard lock(mutex);
    // A lost answer is recorded as a word, so it shows up in the comparison below and an empty
    // response is not dereferenced.
    answers.push_back(response ? nlohmann::json::parse(response->body).get<std::string>() : "lost");
    answered.notify_all();
  };
  std::jthread a(call, "slow_a");
  std::jthread b(call, "slow_b");
  // Without this wait, b could finish before a had started, and the order would prove nothing.
  m_probe->slow_started.wait();  // both held open at once

  m_probe->release_b.set_value();
  {
    std::unique_lock lock(mutex);
    // The answer to b must be recorded before a is released, or the two could arrive in either
    // order.
    answered.wait(lock, [&] { return !answers.empty(); });
    EXPECT_EQ(answers, std::vector<std::string>{"b"});
  }
  // A held request starves nothing: other calls are answered meanwhile.
  EXPECT_EQ(client().Post("/ipc/count", "{}", "application/json")->status, 200);
  m_probe->release_a.set_value();
  a.join();
  b.join();
  // Both threads have been joined, so the list can be read without the lock.
  EXPECT_EQ(answers, (std::vector<std::string>{"b", "a"}));
}

// Reads the event stream until `wanted` events have arrived.
std::vector<NumberedEvent> read_events(httplib::Client& cli, std::string_view last_event_id,
                                       std::size_t wanted) {
  std::vector<NumberedEvent> events;
  std::string buffer;
  httplib::Headers headers;
  // An empty id leaves the header out, and the request is then an ordinary first connection.
  if (!last_event_id.empty()) headers.emplace("Last-Event-ID", std::string(last_event_id));
  cli.Get("/events", headers, [&](const char* data, std::size_t length) {
    buffer.append(data, length);
    // A chunk may end in the middle of a frame or hold several. Complete frames are taken out one
    // by one and the rest waits for the next chunk.
    for (auto end = buffer.find("\n\n"); end != std::string::npos; end = buffer.find("\n\n")) {
      const std::string frame = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      NumberedEvent event{0, "", ""};
      std::size_t start = 0;
      while (start < frame.size()) {
        // The last line of a frame has no line break after it, so the search result is capped at
        // the frame's size.
        const auto stop = std::min(frame.find('\n', start), frame.size());
        const std::string line = frame.substr(start, stop - start);
        if (line.starts_with("id: ")) event.id = std::stoull(line.substr(4));
        if (line.starts_with("event: ")) event.name = line.substr(7);
        if (line.starts_with("data: ")) event.payload = line.substr(6);
        start = stop + 1;
      }
      // A frame that names no event is skipped and does not count towards `wanted`.
      if (!event.name.empty()) events.push_back(event);
    }
    // Returning false cancels the request. The stream has no end of its own, so this is how the
    // read stops, and too few events would leave it waiting.
    return events.size() < wanted;
  });
  return events;
}

TEST_F(LoopbackServerTest, EventsOfOneTaskArriveInOrderAndAStreamResumesAfterReconnecting) {
  auto emitter = client();
  std::jthread tock_thread([this] {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(m_app.emit("tock", i).has_value());
  });
  // The answer comes after the last tick, and the join below covers the tocks, so all 200 events
  // have been emitted before the first read.
  ASSERT_EQ(emitter.Post("/ipc/emit_ticks", "{}", "application/json")->status, 200);
  tock_thread.join();

  auto reader = client();
  const auto events = read_events(reader, "0", 200);  // from the start of the backlog
  ASSERT_EQ(events.size(), 200u);
  std::map<std::string, int> next;
  for (const auto& event : events) {
    // Ticks and tocks may mix freely, but each name must count up from 0 without a gap.
    EXPECT_EQ(event.payload, std::to_string(next[event.name]++)) << event.name;
  }
  EXPECT_EQ(next["tick"], 100);

  auto again = client();
  // 150 is the last event seen, so the stream goes on with 151 and the 50 events up to 200.
  const auto rest = read_events(again, "150", 50);
  ASSERT_EQ(rest.size(), 50u);
  EXPECT_EQ(rest.front().id, 151u);
  EXPECT_EQ(rest.back().id, 200u);
}

TEST_F(LoopbackServerTest, ThePageIsServedCompressedOrPlainWithItsPolicy) {
  auto cli = client();
  // No file has this name, so the index page is served.
  const auto plain = cli.Get("/screen1");
  const auto compressed = cli.Get("/screen1", {{"Accept-Encoding", "gzip, deflate, br"}});
  // A weight of 0 means that the coding is not acceptable, although its name is listed.
  const auto refused_br = cli.Get("/screen1", {{"Accept-Encoding", "br;q=0"}});
  ASSERT_TRUE(plain && compressed && refused_br);
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->get_header_value("Content-Type"), "text/html");
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  // Counted first, because reading the value alone would not show a header sent twice.
  EXPECT_EQ(compressed->get_header_value_count("Content-Encoding"), 1u);
  EXPECT_EQ(compressed->get_header_value("Content-Encoding"), "br");
  const std::vector<unsigned char> bytes(compressed->body.begin(), compressed->body.end());
  EXPECT_EQ(decode_brotli(bytes), plain->body);
  EXPECT_FALSE(refused_br->has_header("Content-Encoding"));
  EXPECT_EQ(refused_br->body, plain->body);
  EXPECT_EQ(plain->body, m_assets.get_asset("/index.html"));
  const std::string policy = plain->get_header_value("Content-Security-Policy");
  EXPECT_EQ(policy, k_content_security_policy);
  // The semicolon is part of the search, so a further source added to one of these directives
  // fails the test.
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos);
  EXPECT_NE(policy.find("connect-src 'self';"), std::string::npos);
  EXPECT_NE(policy.find("img-src 'self' data: blob:;"), std::string::npos);
  EXPECT_EQ(plain->get_header_value("X-Content-Type-Options"), "nosniff");
}

TEST_F(LoopbackServerTest, ATakenPortMovesTheServerToTheNextFreeOne) {
  LoopbackServer second({m_assets, m_dispatcher, m_shell, m_events}, base::Secret(k_secret));
  // Asks for a port that is already in use. The server has to move to a higher one and build its
  // origin from the port it got, not from the one requested.
  const auto port = second.bind(m_server.port());
  ASSERT_TRUE(port.has_value()) << port.error();
  EXPECT_GT(*port, m_server.port());
  EXPECT_EQ(second.origin(), "http://127.0.0.1:" + std::to_string(*port));
}

TEST_F(LoopbackServerTest, ABodyWhoseEndIsAmbiguousIsRefusedAndEndsItsConnection) {
  struct Case {
    std::string_view label;
    std::string_view start;
    std::string_view lines;
    std::string_view body;
    std::string_view status_line;
    bool runs;        // the command
    bool kept_alive;  // else the connection ends after the answer
  };
  // With lengths of 2 and 12, one reader would take "{}" and see a new request next, while another
  // would wait for ten more bytes. Such requests are refused, and the connection ends because the
  // start of the next request is unknown. Equal lengths agree and pass. A chunked body is read
  // ("2" announces two bytes, "0" ends it), but its connection is not kept. Where a body is left
  // unread, as on the GET, the answer may be good and the connection still ends.
  const Case cases[] = {
      {"one length", "POST /ipc/count", "Content-Length: 2\r\n", "{}", "HTTP/1.1 200 OK", true,
       true},
      {"the same length twice", "POST /ipc/count", "Content-Length: 2\r\nContent-Length: 2\r\n",
       "{}", "HTTP/1.1 200 OK", true, true},
      {"two lengths", "POST /ipc/count", "Content-Length: 2\r\nContent-Length: 12\r\n", "{}",
       "HTTP/1.1 400 Bad Request", false, false},
      {"two lengths in one field", "POST /ipc/count", "Content-Length: 2, 12\r\n", "{}",
       "HTTP/1.1 400 Bad Request", false, false},
      {"a length that is not a number", "POST /ipc/count", "Content-Length: 2x\r\n", "{}",
       "HTTP/1.1 400 Bad Request", false, false},
      {"a length with chunked", "POST /ipc/count",
       "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request", false, false},
      {"chunked with a length", "POST /ipc/count",
       "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "2\r\n{}\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request", false, false},
      {"a length named with a blank before its colon", "POST /ipc/count", "Content-Length : 2\r\n",
       "{}", "HTTP/1.1 400 Bad Request", false, false},
      {"codings that do not end in chunked", "POST /ipc/count",
       "Transfer-Encoding: chunked, gzip\r\n", "2\r\n{}\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request",
       false, false},
      {"a coding other than chunked", "POST /ipc/count", "Transfer-Encoding: gzip, chunked\r\n",
       "2\r\n{}\r\n0\r\n\r\n", "HTTP/1.1 501 Not Implemented", false, false},
      {"chunked alone", "POST /ipc/count", "Transfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n",
       "HTTP/1.1 200 OK", true, false},
      {"an encoded body", "POST /ipc/count", "Content-Length: 2\r\nContent-Encoding: gzip\r\n",
       "{}", "HTTP/1.1 415 Unsupported Media Type", false, false},
      {"a body for a path that reads none", "POST /screen1", "Content-Length: 2\r\n", "{}",
       "HTTP/1.1 405 Method Not Allowed", false, false},
      {"a body on a request that reads none", "GET /ipc", "Content-Length: 2\r\n", "{}",
       "HTTP/1.1 200 OK", false, false},
  };
  // Sent after the accepted bodies: it is understood only if the server read exactly the bytes of
  // the request before it.
  const std::string next = request(m_server, "POST /ipc/count", "Content-Length: 2\r\n", "{}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Taken anew for each case, so a case is judged by its own call and not by those before it.
    const int calls = m_probe->calls;
    RawConnection connection(m_server.port());
    connection.send(request(m_server, c.start, c.lines, c.body));
    EXPECT_EQ(connection.answer().status_line, c.status_line);
    EXPECT_EQ(m_probe->calls, calls + (c.runs ? 1 : 0));
    if (c.kept_alive) {
      connection.send(next);
      EXPECT_EQ(connection.answer().status_line, "HTTP/1.1 200 OK");
    } else {
      EXPECT_TRUE(connection.ends());
    }
  }
}

TEST_F(LoopbackServerTest, AKeptAliveConnectionServesEveryRequestSentOnIt) {
  RawConnection connection(m_server.port());
  const std::string call = request(m_server, "POST /ipc/count", "Content-Length: 2\r\n", "{}");
  for (int i = 1; i <= 12; ++i) {
    SCOPED_TRACE(i);
    connection.send(call);
    const auto answer = connection.answer();
    ASSERT_EQ(answer.status_line, "HTTP/1.1 200 OK");
    // The probe's counter is also the number of the request, so a skipped or repeated run would
    // show.
    EXPECT_EQ(answer.body, std::to_string(i));
    EXPECT_EQ(base::ascii_lower(answer.head).find("connection: close"), std::string::npos);
  }
  // Requests sent together are answered in turn.
  connection.send(call + call);
  // Both answers may arrive in one read; the second is then taken from what the first left over.
  EXPECT_EQ(connection.answer().body, "13");
  EXPECT_EQ(connection.answer().body, "14");
  EXPECT_TRUE(connection.open_now());
}

TEST_F(LoopbackServerTest, ARequestHeadMustArriveWholeWithinItsDeadline) {
  using namespace std::chrono_literals;
  auto& server = serve({});
  const std::string head = request(server, "GET /ipc");
  struct Step {
    std::string bytes;
    std::chrono::milliseconds then;  // the time that passes after them
  };
  struct Case {
    std::string_view label;
    std::vector<Step> steps;
    std::string_view status_line;  // "" for a connection closed without an answer
  };
  // The first case sends its bytes 3 seconds apart and has still no whole head after 6, so the
  // deadline covers the head and not each read. The silent connection has begun no request, so it
  // is closed without an answer. The last one waits 4 seconds and then sends a whole head, which
  // is still in time.
  const Case cases[] = {
      {"a head trickling in, each byte within the read timeout",
       {{head.substr(0, 10), 3s}, {head.substr(10, 1), 3s}},
       "HTTP/1.1 408 Request Timeout"},
      {"a connection that never sends", {{"", 6s}}, ""},
      {"a head sent whole after a wait within the idle timeout",
       {{"", 4s}, {head, 0s}},
       "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RawConnection connection(server.port());
    for (const auto& step : c.steps) {
      connection.send(step.bytes);
      // Must come before the clock moves: otherwise the time could pass before the server has read
      // the bytes, and they would count as sent later than they were.
      settle(server);
      m_clock.advance(step.then);
    }
    EXPECT_EQ(connection.answer().status_line, c.status_line);
    if (c.status_line != "HTTP/1.1 200 OK") {
      EXPECT_TRUE(connection.ends());
    }
  }
}

TEST_F(LoopbackServerTest, HeldCommandsAndTheEventStreamOutliveEveryDeadline) {
  auto& server = serve({});
  std::promise<void> stream_open;
  std::promise<std::string> late_event;
  std::jthread reader([&] {
    auto cli = client_of(server);
    std::string seen;
    bool open = false;
    cli.Get("/events", [&](const char* data, std::size_t length) {
      // A promise can be fulfilled only once, and this callback runs for every chunk.
      if (!open) stream_open.set_value();
      open = true;
      seen.append(data, length);
      const auto at = seen.find("event: late\n");
      if (at == std::string::npos) return true;
      late_event.set_value(seen.substr(at));
      return false;
    });
  });
  std::jthread held([&] {
    auto cli = client_of(server);
    cli.set_read_timeout(std::chrono::hours(1));
    const auto answer = cli.Post("/ipc/hold", "{}", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, R"("held")");
  });
  // Both the stream and the held command must be under way before time moves, or the jump would
  // not test them.
  stream_open.get_future().wait();
  m_probe->gate.wait_for_arrivals(1);

  m_clock.advance(std::chrono::hours(1));
  // Two full requests give the server's watcher turns at the new time, so a connection it
  // considered overdue would be closed before the event is emitted.
  settle(server);
  settle(server);
  ASSERT_TRUE(m_app.emit("late", 1).has_value());
  EXPECT_NE(late_event.get_future().get().find("data: 1"), std::string::npos);
  // The thread of the held call is joined when the test ends, which would never happen if the gate
  // stayed shut.
  m_probe->gate.open_one();
}

TEST_F(LoopbackServerTest, WhenConnectionsRunOutTheIdleAndTheSlowMakeRoomForTheSecret) {
  struct Case {
    std::string_view label;
    std::string_view strangers;  // in the order they connect: 'i' idle, 's' sending a slow head
    std::size_t closed;          // the one closed for the page's call
  };
  // Idle connections go before slow ones, and the oldest goes first within its kind. In "ssis" the
  // idle one at position 2 is closed although two slow ones are older; in "ssss" the first has to
  // go.
  const Case cases[] = {
      {"idle and slow ones", "isis", 0},
      {"an idle one among slow heads", "ssis", 2},
      {"slow heads only", "ssss", 0},
  };
  // Runs on across the cases, as the gate counts arrivals over the whole test.
  int held = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ServerLimits limits;
    // Room for the strangers and the held command and no more: with four strangers the limit is 5,
    // so the page's call needs one of them closed.
    limits.connections.max_open = c.strangers.size() + 1;
    auto& server = serve(limits);
    std::vector<std::unique_ptr<RawConnection>> strangers;
    for (const char kind : c.strangers) {
      strangers.push_back(std::make_unique<RawConnection>(server.port()));
      // The head breaks off inside the Host line, so it stays incomplete for the rest of the case.
      if (kind == 's') strangers.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1:");
    }
    // A held command takes the last connection; its head is read after the strangers' bytes.
    std::jthread holder([&] {
      auto cli = client_of(server);
      cli.set_read_timeout(std::chrono::hours(1));
      EXPECT_EQ(cli.Post("/ipc/hold", "{}", "application/json")->status, 200);
    });
    m_probe->gate.wait_for_arrivals(++held);

    const auto answer = client_of(server).Post("/ipc/count", "{}", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // Every stranger is checked, since closing more than the one needed would also let the call
    // through.
    for (std::size_t i = 0; i < strangers.size(); ++i) {
      SCOPED_TRACE(i);
      if (i == c.closed) {
        EXPECT_TRUE(strangers[i]->ends());
      } else {
        EXPECT_TRUE(strangers[i]->open_now());
      }
    }
    // Lets the holder finish; its thread is joined at the end of this round, before the next case
    // begins.
    m_probe->gate.open_one();
  }
}

TEST_F(LoopbackServerTest, ARequestWithTheSecretIsServedWhileOthersHoldEveryOrdinaryWorker) {
  ServerLimits limits;
  // Fewer than the three slow readers below, so together they occupy every ordinary worker.
  limits.connections.ordinary_workers = 2;
  // Measured on the fake clock, which this test never advances, so the stuck writes do not time
  // out and free their workers.
  limits.connections.write_timeout = std::chrono::hours(1);
  auto& server = serve(limits);
  const auto& largest = std::ranges::max(
      m_assets.entries(), {}, [](const AssetEntry& entry) { return entry.brotli.size(); });
  const std::string get_largest = "GET " + std::string(largest.key) +
                                  " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                  "\r\n\r\n";
  std::string slow_reader;
  for (int i = 0; i < 40; ++i) slow_reader += get_largest;
  // Each asks for the largest file many times over and reads none of it: once the socket's
  // buffers are full (4 MiB at most), its worker waits to write the rest.
  std::vector<std::unique_ptr<RawConnection>> slow_readers;
  for (int i = 0; i < 3; ++i) {
    slow_readers.push_back(std::make_unique<RawConnection>(server.port(), 1024));
    slow_readers.back()->send(slow_reader);
  }
  auto cli = client_of(server);
  cli.set_read_timeout(std::chrono::seconds(20));  // far beyond an answer that did not wait
  // This request carries the secret and is answered while the readers are still stuck. The
  // requests of the readers carry none.
  const auto answer = cli.Post("/ipc/count", "{}", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);

  // The others' requests are served in turn once workers are free.
  RawConnection waiting(server.port());
  waiting.send("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
               "\r\n\r\n");
  // Closing the readers' sockets makes the pending writes fail, which frees the workers for the
  // request waiting without the secret.
  slow_readers.clear();
  EXPECT_EQ(waiting.answer().status_line, "HTTP/1.1 200 OK");
}

TEST_F(LoopbackServerTest, BodiesHeldAtOnceStayWithinTheirBound) {
  ServerLimits limits;
  // One body of 1,000 bytes fits and leaves room for 500, so a second of that size has to wait
  // although each is within the limit for a single body.
  limits.bodies = {
      .max_body = 1'000, .held_at_once = 1'500, .patience = std::chrono::milliseconds(1'000)};
  auto& server = serve(limits);
  auto body_of = [](std::size_t size) {
    // The text around the padding is 10 characters long, so the result has exactly `size` bytes. A
    // smaller size would wrap around in the subtraction.
    return R"({"pad":")" + std::string(size - 10, 'x') + "\"}";
  };
  auto post = [&](std::string_view length, std::string_view body) {
    // The length is given apart from the body, so a request can announce 1,000 bytes and send only
    // the first ten.
    return request(server, "POST /ipc/count", "Content-Length: " + std::string(length) + "\r\n",
                   body);
  };

  RawConnection too_large(server.port());
  // One byte over the limit. The connection ends because the body is not read.
  too_large.send(post("1001", body_of(1'001)));
  EXPECT_EQ(too_large.answer().status_line, "HTTP/1.1 413 Payload Too Large");
  EXPECT_TRUE(too_large.ends());

  // A body that has begun to arrive holds its room until it is read.
  const std::string held = body_of(1'000);
  RawConnection holder(server.port());
  holder.send(post("1000", held.substr(0, 10)));
  // Once it holds its room, another body of that size waits, then gets 503.
  RawConnection::Answer refused;
  // The holder's head may not have been read when the first attempt arrives, and that attempt then
  // succeeds. It is repeated until the room is really taken, at most 100 times so that a fault
  // cannot loop forever.
  for (int tries = 0; tries < 100 && refused.status_line != "HTTP/1.1 503 Service Unavailable";
       ++tries) {
    RawConnection other(server.port());
    other.send(post("1000", body_of(1'000)));
    refused = other.answer();
  }
  EXPECT_EQ(refused.status_line, "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(base::ascii_lower(refused.head).find("\r\nretry-after: 1\r\n"), std::string::npos);

  // The remaining 990 bytes complete the held body. Its answer shows that the refusals did not
  // disturb it, and the next request shows that its room was given back.
  holder.send(held.substr(10));
  EXPECT_EQ(holder.answer().status_line, "HTTP/1.1 200 OK");
  RawConnection after(server.port());
  after.send(post("1000", body_of(1'000)));
  EXPECT_EQ(after.answer().status_line, "HTTP/1.1 200 OK");
}

TEST_F(LoopbackServerTest, ASaveOfAnyLengthLandsWholeInTheChosenFile) {
  halvora::testing::TempDir dir;
  const auto chosen = dir.path() / "migration_report_a.csv";
  m_dialogs.save_answer = chosen.string();  // before the server that asks for it starts
  auto& server = serve({});
  std::string csv = "Type,Name/Subject,Status,Details\n";
  // Rows are added until the text passes 65 MiB. Each holds doubled quotes, an accented letter and
  // an emoji, so escaping and multi-byte characters occur throughout.
  for (std::size_t i = 0; csv.size() <= (65u << 20); ++i) {
    csv += "\"Mail\",\"Re: \"\"Budget\"\" r\u00e9union \U0001F600 " + std::to_string(i) +
           "\",\"Migrated\",\"\"\n";
  }
  // As the page sends it, and with every character beyond ASCII escaped.
  for (const bool ascii_only : {false, true}) {
    SCOPED_TRACE(ascii_only ? "escaped" : "as the page sends it");
    const std::string body =
        nlohmann::json{{"defaultPath", "migration_report_a.csv"}, {"contents", csv}}.dump(
            -1, ' ', ascii_only);
    auto cli = client_of(server);
    // A transfer of this size may take longer than the client's usual timeouts.
    cli.set_read_timeout(std::chrono::minutes(5));
    cli.set_write_timeout(std::chrono::minutes(5));
    const auto answer = cli.Post("/ipc/dialog:save", body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(nlohmann::json::parse(answer->body), chosen.string());
    const auto written = base::read_small_file(chosen);
    ASSERT_TRUE(written.has_value());
    // Compared as a plain condition, so a failure prints the two sizes and not both texts.
    EXPECT_TRUE(*written == csv) << written->size() << " bytes written of " << csv.size();
  }
  // After two saves only the chosen file is there: the second replaced the first, and no helper
  // file was left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AcceptEncoding, BrotliIsAcceptedOnlyWhenListedWithAWeight) {
  struct Case {
    std::string_view header;
    bool accepted;
  };
  // The coding must match as a whole name, so "brotli" does not count. Blanks around it are
  // ignored, and a weight of 0 refuses it however the zero is written.
  const Case cases[] = {
      {"br", true},      {"gzip, deflate, br", true}, {"gzip, br;q=0.5", true},
      {"br;q=0", false}, {"br;q=0.0", false},         {"gzip", false},
      {"", false},       {"brotli", false},           {" br ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(accepts_brotli(c.header), c.accepted);
  }
}

}  // namespace
}  // namespace halvora::app
