// Window test of a download: the page's text is saved through the native save dialog, which
// proposes the file's name; accepting it as proposed writes the text there. Runs under Xvfb
// (ctest starts it through xvfb-run), where the test answers the dialog with the Return key.

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "halvora/base/posix_process_launcher.hpp"
#include "recording_lines.hpp"
#include "temp_dir.hpp"

// Last: Xlib defines macros (Status, None, True) that would rename our own names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace halvora {
namespace {

// The top-level window whose title is `title`, once it is mapped.
std::optional<Window> find_window(Display* display, const std::string& title) {
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // Zero means the query failed; the caller sees that as not found yet and tries again.
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) ==
      0) {
    return std::nullopt;
  }
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes{};
    // Xlib allocates each name, so it is freed on every pass, also when the title matches; the
    // loop condition then ends the search.
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (title == name && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
  }
  // The list of children is Xlib's memory as well, and is freed whether or not a window was found.
  if (children != nullptr) XFree(children);
  return found;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so the comparison
// with the expected text fails instead of throwing.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WindowSave, TheDownloadIsSavedUnderTheNameTheSaveDialogProposes) {
  const char* display_name = std::getenv("DISPLAY");
  if (display_name == nullptr || *display_name == '\0') GTEST_SKIP() << "no display";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);

  testing::TempDir data;
  testing::TempDir folder;
  // The environment must be set before the launcher starts the program. The port really used is
  // taken from the printed address below.
  setenv("HALVORA_PORT", "0", 1);
  setenv("HALVORA_DATA_DIR", data.path().c_str(), 1);
  const std::filesystem::path halvora = HALVORA_BIN;
  base::PosixProcessLauncher launcher(halvora.parent_path());
  testing::RecordingLines console;
  auto child = launcher.start("halvora", {"--print-launch-url"}, console.handler());
  ASSERT_TRUE(child.has_value()) << child.error();
  console.wait_for_text("Window main is shown");
  const std::string address_line = console.wait_for_text("#secret=");
  std::smatch address;
  ASSERT_TRUE(std::regex_search(address_line, address,
                                std::regex(R"(http://127\.0\.0\.1:(\d+)/#secret=([0-9a-f]{64}))")));
  const int port = std::stoi(address[1]);
  const std::string secret = address[2];
  // Each call has its own client, so the call on the other thread shares no connection with later
  // ones. The 60 s read timeout leaves time for the dialog to be answered, and a failed request
  // gives nullopt.
  const auto post = [&](const std::string& name, const std::string& body) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));
    client.set_default_headers({{"X-Halvora-Secret", secret}});
    auto answer = client.Post("/ipc/" + name, body, "application/json");
    return answer ? std::optional<std::string>(answer->body) : std::nullopt;
  };

  const auto proposed = folder.path() / "migration_report_r1_2026-01-01.csv";
  const std::string csv =
      "Type,Name/Subject,Status,Details\n\"Message\",\"'=Sum\",\"Migrated\",\"\"";
  const nlohmann::json request = {
      {"title", "Save Report"}, {"defaultPath", proposed.string()}, {"contents", csv}};
  // The answer comes only once the dialog is closed, so the request runs on another thread while
  // this one finds the dialog and presses the key.
  auto saved = std::async(std::launch::async, [&] { return post("dialog:save", request.dump()); });

  std::optional<Window> dialog;
  // Polls for up to about 10 s: 200 tries with 50 ms between them.
  for (int i = 0; i < 200 && !dialog; ++i) {
    dialog = find_window(display, "Save Report");
    if (!dialog) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(dialog.has_value()) << "the save dialog did not appear";
  // The name field has the focus: Return accepts the proposed name.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Synthetic keys go to the window with the input focus, so the dialog is given it explicitly.
  XSetInputFocus(display, *dialog, RevertToParent, CurrentTime);
  // XTest takes key codes, not symbols, so Return is translated through the display's keyboard
  // map.
  const KeyCode enter = XKeysymToKeycode(display, XK_Return);
  XTestFakeKeyEvent(display, enter, True, CurrentTime);
  XTestFakeKeyEvent(display, enter, False, CurrentTime);
  // Xlib buffers requests; without the flush the key events could stay in this process while it
  // waits below.
  XFlush(display);

  // The bounded wait makes an unanswered dialog fail here rather than in get(), which has no time
  // limit.
  ASSERT_EQ(saved.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto answer = saved.get();
  ASSERT_TRUE(answer.has_value());
  // The answer is a JSON string, so it is parsed before being compared with the path.
  EXPECT_EQ(nlohmann::json::parse(*answer), proposed.string());
  EXPECT_EQ(read_text(proposed), csv);

  post("exit_app", "{}");
  EXPECT_EQ((*child)->wait().kind, base::ExitStatus::Kind::exited);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace halvora
