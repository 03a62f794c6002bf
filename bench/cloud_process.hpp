#pragma once

// The fake cloud in a child process, so that a benchmark measures the memory of the client
// alone. `seed` runs in the child: it fills the cloud and gives the lines that the parent needs
// (its URLs, item ids); the child then serves until the parent lets it go.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_cloud.hpp"
#include "halvora/auth/shared_credential.hpp"

namespace halvora::bench {

class CloudProcess {
 public:
  using Seed = std::function<std::vector<std::string>(fake::FakeCloud&)>;

  // Forks: call it before the calling process starts any thread.
  explicit CloudProcess(const Seed& seed) {
    int address_pipe[2];
    int keep_alive_pipe[2];
    if (pipe(address_pipe) != 0 || pipe(keep_alive_pipe) != 0) return;
    m_child = fork();
    if (m_child == 0) {
      close(address_pipe[0]);
      close(keep_alive_pipe[1]);
      serve(seed, address_pipe[1], keep_alive_pipe[0]);
    }
    close(address_pipe[1]);
    close(keep_alive_pipe[0]);
    m_keep_alive = keep_alive_pipe[1];
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(address_pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(address_pipe[0]);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      m_lines.push_back(text.substr(start, end - start));
    }
  }
  ~CloudProcess() {
    if (m_keep_alive >= 0) close(m_keep_alive);
    if (m_child > 0) waitpid(m_child, nullptr, 0);
  }
  CloudProcess(const CloudProcess&) = delete;
  CloudProcess& operator=(const CloudProcess&) = delete;

  // The seed's lines; empty when the child could not start.
  const std::vector<std::string>& lines() const { return m_lines; }

 private:
  [[noreturn]] static void serve(const Seed& seed, int address_out, int keep_alive) {
    fake::FakeCloud cloud;
    std::string text;
    for (const auto& line : seed(cloud)) text += line + "\n";
    [[maybe_unused]] const auto written = write(address_out, text.data(), text.size());
    close(address_out);
    char byte = 0;
    while (read(keep_alive, &byte, 1) > 0) {
    }
    _exit(0);
  }

  pid_t m_child = -1;
  int m_keep_alive = -1;
  std::vector<std::string> m_lines;
};

// The client-secret credentials of the fake cloud's two apps; each signs in on first use.
inline std::unique_ptr<auth::SharedCredential> app_credential(const base::Settings& settings,
                                                              const char* tenant,
                                                              const char* client,
                                                              const char* secret) {
  auth::AuthCredential record;
  record.tenant_id = tenant;
  record.client_id = client;
  record.client_secret = base::Secret(secret);
  return std::make_unique<auth::SharedCredential>(std::move(record), settings,
                                                  base::system_clock());
}
inline std::unique_ptr<auth::SharedCredential> source_app(const base::Settings& settings) {
  return app_credential(settings, fake::k_source_tenant, "source-app", "source-secret");
}
inline std::unique_ptr<auth::SharedCredential> destination_app(const base::Settings& settings) {
  return app_credential(settings, fake::k_destination_tenant, "destination-app",
                        "destination-secret");
}

}  // namespace halvora::bench
