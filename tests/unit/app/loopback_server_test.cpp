#include "halvora/app/loopback_server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <map>
#include <thread>

#include "halvora/base/posix_process_launcher.hpp"
#include "halvora/base/settings.hpp"
#include "shell_fakes.hpp"

namespace halvora::app {
namespace {

constexpr const char* k_secret = "5ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2";

// What the test commands report to the test and wait for.
struct Probe {
  std::atomic<int> calls{0};
  std::latch slow_started{2};
  std::promise<void> release_a, release_b;
  std::shared_future<void> a = release_a.get_future().share();
  std::shared_future<void> b = release_b.get_future().share();
};

Result<registry::CommandAnswer> count(registry::CommandCall& call) {
  auto probe = call.state<Probe>();
  if (!probe) return fail(probe.error());
  return ++(*probe)->calls;
}

template <char Which>
Result<registry::CommandAnswer> slow(registry::CommandCall& call) {
  auto probe = call.state<Probe>();
  if (!probe) return fail(probe.error());
  (*probe)->slow_started.count_down();
  (Which == 'a' ? (*probe)->a : (*probe)->b).wait();
  return std::string(1, Which);
}

Result<registry::CommandAnswer> emit_ticks(registry::CommandCall& call) {
  for (int i = 0; i < 100; ++i) {
    if (auto sent = call.app().emit("tick", i); !sent) return fail(sent.error());
  }
  return nullptr;
}

Result<registry::CommandAnswer> refuse(registry::CommandCall&) {
  return fail("Graph API Error: 403 Forbidden");
}

constexpr std::array k_rows{
    registry::Command{"count", registry::Runs::inline_on_strand, count},
    registry::Command{"slow_a", registry::Runs::task, slow<'a'>},
    registry::Command{"slow_b", registry::Runs::task, slow<'b'>},
    registry::Command{"emit_ticks", registry::Runs::task, emit_ticks},
    registry::Command{"refuse", registry::Runs::task, refuse},
};

class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app.state().manage(m_probe);
    ASSERT_TRUE(m_server.bind(0).has_value());
    m_server.start();
  }
  void TearDown() override { m_server.stop(); }

  httplib::Client client(std::string_view cookie = k_secret) {
    httplib::Client c("127.0.0.1", m_server.port());
    c.set_decompress(false);
    if (!cookie.empty()) c.set_default_headers({{"Cookie", "halvora_key=" + std::string(cookie)}});
    return c;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(m_server.port()); }

  std::shared_ptr<Probe> m_probe = std::make_shared<Probe>();
  EventHub m_events;
  base::Settings m_settings = base::Settings::defaults();
  base::PosixProcessLauncher m_launcher;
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
    EXPECT_EQ(page->body.find(secret), std::string::npos);
  }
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
  EXPECT_EQ(m_probe->calls, 2);
}

TEST_F(LoopbackServerTest, TheBrowserAddressCarriesTheSecretInItsFragmentOnly) {
  EXPECT_EQ(m_server.browser_address(), m_server.origin() + "/#secret=" + k_secret);
  // No path sets the cookie or opens a page under /launch/, whatever follows it.
  auto cli = client("");
  for (const std::string path :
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
    EXPECT_EQ(nlohmann::json::parse(response->body), c.answer);
  }
}

TEST_F(LoopbackServerTest, InputThatWouldRecurseWithoutBoundIsRefusedAndTheServerLivesOn) {
  std::string deep_payload = R"({"event":"deep","payload":)";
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
  EXPECT_EQ(client().Post("/ipc/count", "{}", "application/json")->status, 200);
}

// Sends `request` whole on a new connection and gives the answer's status line, or "" when the
// connection ended without one.
std::string raw_status_line(std::uint16_t port, const std::string& request) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "";
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t got = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (got <= 0) break;
    sent += static_cast<std::size_t>(got);
  }
  std::string answer;
  char buffer[4096];
  while (answer.find("\r\n") == std::string::npos) {
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(socket);
  return answer.substr(0, answer.find("\r\n"));
}

TEST_F(LoopbackServerTest, RequestHeadsBeyondTheirBoundsAreRefusedBeforeTheyAreStored) {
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
    cli.set_read_timeout(std::chrono::hours(1));
    const auto response = cli.Post("/ipc/" + name, "{}", "application/json");
    std::lock_guard lock(mutex);
    answers.push_back(response ? nlohmann::json::parse(response->body).get<std::string>() : "lost");
    answered.notify_all();
  };
  std::jthread a(call, "slow_a");
  std::jthread b(call, "slow_b");
  m_probe->slow_started.wait();  // both held open at once

  m_probe->release_b.set_value();
  {
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return !answers.empty(); });
    EXPECT_EQ(answers, std::vector<std::string>{"b"});
  }
  // A held request starves nothing: other calls are answered meanwhile.
  EXPECT_EQ(client().Post("/ipc/count", "{}", "application/json")->status, 200);
  m_probe->release_a.set_value();
  a.join();
  b.join();
  EXPECT_EQ(answers, (std::vector<std::string>{"b", "a"}));
}

// Reads the event stream until `wanted` events have arrived.
std::vector<NumberedEvent> read_events(httplib::Client& cli, std::string_view last_event_id,
                                       std::size_t wanted) {
  std::vector<NumberedEvent> events;
  std::string buffer;
  httplib::Headers headers;
  if (!last_event_id.empty()) headers.emplace("Last-Event-ID", std::string(last_event_id));
  cli.Get("/events", headers, [&](const char* data, std::size_t length) {
    buffer.append(data, length);
    for (auto end = buffer.find("\n\n"); end != std::string::npos; end = buffer.find("\n\n")) {
      const std::string frame = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      NumberedEvent event{0, "", ""};
      std::size_t start = 0;
      while (start < frame.size()) {
        const auto stop = std::min(frame.find('\n', start), frame.size());
        const std::string line = frame.substr(start, stop - start);
        if (line.starts_with("id: ")) event.id = std::stoull(line.substr(4));
        if (line.starts_with("event: ")) event.name = line.substr(7);
        if (line.starts_with("data: ")) event.payload = line.substr(6);
        start = stop + 1;
      }
      if (!event.name.empty()) events.push_back(event);
    }
    return events.size() < wanted;
  });
  return events;
}

TEST_F(LoopbackServerTest, EventsOfOneTaskArriveInOrderAndAStreamResumesAfterReconnecting) {
  auto emitter = client();
  std::jthread tock_thread([this] {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(m_app.emit("tock", i).has_value());
  });
  ASSERT_EQ(emitter.Post("/ipc/emit_ticks", "{}", "application/json")->status, 200);
  tock_thread.join();

  auto reader = client();
  const auto events = read_events(reader, "0", 200);  // from the start of the backlog
  ASSERT_EQ(events.size(), 200u);
  std::map<std::string, int> next;
  for (const auto& event : events) {
    EXPECT_EQ(event.payload, std::to_string(next[event.name]++)) << event.name;
  }
  EXPECT_EQ(next["tick"], 100);

  auto again = client();
  const auto rest = read_events(again, "150", 50);
  ASSERT_EQ(rest.size(), 50u);
  EXPECT_EQ(rest.front().id, 151u);
  EXPECT_EQ(rest.back().id, 200u);
}

TEST_F(LoopbackServerTest, ThePageIsServedCompressedOrPlainWithItsPolicy) {
  auto cli = client();
  const auto plain = cli.Get("/screen1");
  const auto compressed = cli.Get("/screen1", {{"Accept-Encoding", "gzip, deflate, br"}});
  const auto refused_br = cli.Get("/screen1", {{"Accept-Encoding", "br;q=0"}});
  ASSERT_TRUE(plain && compressed && refused_br);
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->get_header_value("Content-Type"), "text/html");
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  EXPECT_EQ(compressed->get_header_value_count("Content-Encoding"), 1u);
  EXPECT_EQ(compressed->get_header_value("Content-Encoding"), "br");
  const std::vector<unsigned char> bytes(compressed->body.begin(), compressed->body.end());
  EXPECT_EQ(decode_brotli(bytes), plain->body);
  EXPECT_FALSE(refused_br->has_header("Content-Encoding"));
  EXPECT_EQ(refused_br->body, plain->body);
  EXPECT_EQ(plain->body, m_assets.get_asset("/index.html"));
  const std::string policy = plain->get_header_value("Content-Security-Policy");
  EXPECT_EQ(policy, k_content_security_policy);
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos);
  EXPECT_NE(policy.find("connect-src 'self';"), std::string::npos);
  EXPECT_NE(policy.find("img-src 'self' data: blob:;"), std::string::npos);
  EXPECT_EQ(plain->get_header_value("X-Content-Type-Options"), "nosniff");
}

TEST_F(LoopbackServerTest, ATakenPortMovesTheServerToTheNextFreeOne) {
  LoopbackServer second({m_assets, m_dispatcher, m_shell, m_events}, base::Secret(k_secret));
  const auto port = second.bind(m_server.port());
  ASSERT_TRUE(port.has_value()) << port.error();
  EXPECT_GT(*port, m_server.port());
  EXPECT_EQ(second.origin(), "http://127.0.0.1:" + std::to_string(*port));
}

TEST(AcceptEncoding, BrotliIsAcceptedOnlyWhenListedWithAWeight) {
  struct Case {
    std::string_view header;
    bool accepted;
  };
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
