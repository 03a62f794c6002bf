// Window test: Halvora starts with its windows on a virtual display, the main window becomes
// visible after the splash hands over, and exit_app ends the process with code 0.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "halvora/base/posix_process_launcher.hpp"
#include "recording_lines.hpp"
#include "temp_dir.hpp"

namespace halvora {
namespace {

TEST(Window, TheMainWindowAppearsAfterTheSplashAndExitAppEndsWithCodeZero) {
  const bool has_xvfb = std::filesystem::exists("/usr/bin/xvfb-run");
  const char* display = std::getenv("DISPLAY");
  if (!has_xvfb && (display == nullptr || *display == '\0')) {
    GTEST_SKIP() << "no display and no xvfb-run";
  }
  testing::TempDir data;
  setenv("HALVORA_PORT", "0", 1);
  setenv("HALVORA_DATA_DIR", data.path().c_str(), 1);
  const std::filesystem::path halvora = HALVORA_BIN;
  base::PosixProcessLauncher launcher(has_xvfb ? "/usr/bin" : halvora.parent_path());
  testing::RecordingLines console;
  auto child = has_xvfb ? launcher.start("xvfb-run", {"-a", halvora.string(), "--print-launch-url"},
                                         console.handler())
                        : launcher.start("halvora", {"--print-launch-url"}, console.handler());
  ASSERT_TRUE(child.has_value()) << child.error();

  // The splash shows first; its page shows the main window after its 4 s and closes itself.
  console.wait_for_text("Window main is shown");
  console.wait_for_text("Window splashscreen closed");
  const auto lines = console.all();
  const auto at = [&](std::string_view line) {
    return std::find(lines.begin(), lines.end(), line);
  };
  EXPECT_LT(at("Window splashscreen is shown"), at("Window main is shown"));

  const std::string address_line = console.wait_for_text("#secret=");
  std::smatch address;
  ASSERT_TRUE(std::regex_search(address_line, address,
                                std::regex(R"(http://127\.0\.0\.1:(\d+)/#secret=([0-9a-f]{64}))")));
  httplib::Client client("127.0.0.1", std::stoi(address[1]));
  client.set_default_headers({{"X-Halvora-Secret", address[2].str()}});

  const auto windows = client.Post("/ipc/window:get_all_windows", "{}", "application/json");
  ASSERT_TRUE(windows);
  EXPECT_EQ(windows->body, R"([{"label":"main","visible":true}])");

  // The process may end before the answer is written; its exit code is what counts.
  client.Post("/ipc/exit_app", "{}", "application/json");
  const base::ExitStatus status = (*child)->wait();
  EXPECT_EQ(status.kind, base::ExitStatus::Kind::exited);
  EXPECT_EQ(status.value, 0);
}

}  // namespace
}  // namespace halvora
