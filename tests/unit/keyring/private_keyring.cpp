/*
 * Starts a session bus and a keyring daemon under a temporary home, and stops both on destruction.
 * The constructor works step by step, and an early return leaves m_ready false, which available()
 * then reports. Order matters: child processes inherit the environment, so the directories are set
 * before the first daemon starts and the bus address before the second. The pids stored on the way
 * tell the destructor what to stop.
 */
#include "private_keyring.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace halvora::testing {

namespace {

bool installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

bool secrets_name_owned() {
  // The pipeline's status is grep's, so an unreachable bus gives false just as an unowned name
  // does.
  return std::system(
             "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
             "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null "
             "| grep -q 'boolean true'") == 0;
}

}  // namespace

PrivateKeyring::PrivateKeyring() {
  if (!installed("dbus-daemon") || !installed("gnome-keyring-daemon") || !installed("dbus-send")) {
    return;
  }
  const auto home = m_home.path();
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

  FILE* bus = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  if (bus == nullptr) return;
  char address[512] = {};
  char pid[32] = {};
  // The address line comes before the pid line, so the two reads must keep this order.
  const bool read = std::fgets(address, sizeof address, bus) != nullptr &&
                    std::fgets(pid, sizeof pid, bus) != nullptr;
  pclose(bus);
  if (!read) return;
  m_bus = static_cast<pid_t>(std::atoi(pid));
  std::string bus_address(address);
  while (!bus_address.empty() && bus_address.back() == '\n') bus_address.pop_back();
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);

  int password[2];
  if (pipe(password) != 0) return;
  m_keyring = fork();
  if (m_keyring == 0) {
    // The child keeps only stdin; a write end left open here would hold back end of input.
    dup2(password[0], STDIN_FILENO);
    close(password[0]);
    close(password[1]);
    execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--unlock", "--foreground",
           "--components=secrets", static_cast<char*>(nullptr));
    // Reached only if execlp fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  close(password[0]);
  const std::string login_password = "test-login-password";
  const bool written = write(password[1], login_password.data(), login_password.size()) ==
                       static_cast<ssize_t>(login_password.size());
  // Closing the last write end marks the end of the password.
  close(password[1]);
  if (!written) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (secrets_name_owned()) {
      m_ready = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

PrivateKeyring::~PrivateKeyring() {
  if (m_keyring > 0) {
    kill(m_keyring, SIGTERM);
    // The keyring daemon is a direct child and must be reaped. The bus daemon forked itself away,
    // so it is only signalled.
    waitpid(m_keyring, nullptr, 0);
  }
  if (m_bus > 0) kill(m_bus, SIGTERM);
}

}  // namespace halvora::testing
