#pragma once

#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "halvora/base/posix_process_launcher.hpp"
#include "recording_lines.hpp"

namespace halvora::testing {

// The halvora program started as a process of its own with --serve, on a port of its choosing
// (or the one given) and a data directory of the test's, with any further settings in its
// environment (the service URLs of a fake cloud). Its standard output and error are kept line by
// line.
class ServedHalvora {
 public:
  explicit ServedHalvora(const std::filesystem::path& data_dir, std::string port = "0",
                         const base::Environment& settings = {}) {
    auto child = m_launcher.start(
        "sh",
        {"-c", R"(echo "pid $$"; HALVORA_DATA_DIR="$1" HALVORA_PORT="$2" exec "$0" --serve 2>&1)",
         HALVORA_BIN, data_dir.string(), std::move(port)},
        m_console.handler(), settings);
    if (!child) throw std::runtime_error(child.error().text);
    m_child = std::move(*child);
    m_pid = std::stoi(m_console.wait_for_index(0).substr(4));
  }

  // Waits until the program serves, and learns its port and secret from the address it prints:
  // http://127.0.0.1:<port>/#secret=<hex>.
  void wait_until_serving() {
    const std::string line = m_console.wait_for_text("Open this address in a browser");
    const auto origin = line.find("http://127.0.0.1:");
    const auto port_end = line.find('/', origin + 17);
    m_port = std::stoi(line.substr(origin + 17, port_end - origin - 17));
    m_secret = line.substr(line.find("#secret=") + 8);
  }

  int port() const { return m_port; }
  int pid() const { return m_pid; }

  // A client that carries the secret.
  httplib::Client client() const {
    httplib::Client client("127.0.0.1", m_port);
    client.set_default_headers({{"X-Halvora-Secret", m_secret}});
    client.set_read_timeout(std::chrono::minutes(5));
    return client;
  }

  // Calls a command; the answer's status and JSON body.
  std::pair<int, nlohmann::json> call(const std::string& name,
                                      const nlohmann::json& args = nlohmann::json::object()) const {
    auto cli = client();
    const auto answer = cli.Post("/ipc/" + name, args.dump(), "application/json");
    if (!answer) return {0, nullptr};
    return {answer->status, nlohmann::json::parse(answer->body, nullptr, false)};
  }

  base::ExitStatus wait() { return m_child->wait(); }
  void kill_at_once() const { ::kill(m_pid, SIGKILL); }
  void send_signal(int signal) const { ::kill(m_pid, signal); }
  RecordingLines& console() { return m_console; }

 private:
  base::PosixProcessLauncher m_launcher{"/bin"};
  RecordingLines m_console;
  std::unique_ptr<base::ChildProcess> m_child;
  int m_pid = 0;
  int m_port = 0;
  std::string m_secret;
};

}  // namespace halvora::testing
