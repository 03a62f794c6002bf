/*
 * Drives ShellOperations the way a page does, with an operation name, the label of the calling
 * window and JSON arguments, then checks both the JSON answer and what reached the fakes behind
 * it. A call has to pass the permission set, then its argument and scope checks, before a window,
 * dialog, URL opener or event sink sees it. The fixture builds fresh fakes for each test, so
 * records start empty and dialogs count as cancelled until a test sets an answer. The URL pattern
 * of shell:open is also tested on its own, without the fixture.
 */
#include "halvora/app/shell_operations.hpp"

#include <gtest/gtest.h>

#include "halvora/base/atomic_file.hpp"
#include "recording_event_sink.hpp"
#include "shell_fakes.hpp"
#include "temp_dir.hpp"

namespace halvora::app {
namespace {

class ShellOperationsTest : public ::testing::Test {
 protected:
  Result<nlohmann::json> call(std::string_view operation, std::string_view window,
                              const nlohmann::json& args = nlohmann::json::object()) {
    return m_shell.call(operation, window, args);
  }

  PermissionSet m_permissions = build_permission_set();
  testing::RecordingWindows m_windows;
  testing::ScriptedDialogs m_dialogs;
  testing::RecordingUrlOpener m_urls;
  halvora::testing::RecordingEventSink m_events;
  // Must stay the last member: members are initialised in declaration order, and this one is built
  // from the permission set and fakes above.
  ShellOperations m_shell{{k_identity, m_permissions, m_windows, m_dialogs, m_urls, m_events}};
};

TEST_F(ShellOperationsTest, RefusesWhatThePermissionSetDoesNotGrant) {
  struct Case {
    std::string_view operation;
    std::string_view window;
    nlohmann::json args;
    std::string_view refusal;
  };
  // Three kinds of refusal, each with its own text: a known operation that this window is not
  // granted, a name that does not exist (names are case-sensitive, so Window:show is unknown), and
  // a granted operation whose address is outside its scope. An empty window label is granted
  // nothing here.
  const Case cases[] = {
      {"window:set_title", "main", {{"title", "x"}}, "Command window:set_title not allowed by ACL"},
      {"window:show", "settings", {}, "Command window:show not allowed by ACL"},
      {"dialog:save", "", {}, "Command dialog:save not allowed by ACL"},
      {"shell:execute", "main", {{"program", "sh"}}, "Command shell:execute not allowed by ACL"},
      {"window:fly", "main", {}, "Command window:fly not found"},
      {"Window:show", "main", {}, "Command Window:show not found"},
      {"opener:open_url",
       "main",
       {{"url", "file:///etc/passwd"}},
       "Not allowed to open url file:///etc/passwd"},
      {"opener:open_url",
       "main",
       {{"url", "javascript:alert(1)"}},
       "Not allowed to open url javascript:alert(1)"},
      {"shell:open", "main", {{"path", "file:///home"}}, "Not allowed to open file:///home"},
      {"shell:open", "main", {{"path", "https://"}}, "Not allowed to open https://"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " from " + std::string(c.window));
    const auto answer = call(c.operation, c.window, c.args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text, c.refusal);
  }
  // A refusal has to come before the effect, so neither the windows nor the URL opener may have
  // been touched.
  EXPECT_TRUE(m_windows.actions().empty());
  EXPECT_TRUE(m_urls.opened.empty());
}

TEST_F(ShellOperationsTest, EveryGrantedOperationIsProvidedToBothWindows) {
  for (const auto& [operation, windows] : m_permissions.granted) {
    for (const char* window : {"main", "splashscreen"}) {
      SCOPED_TRACE(operation + " from " + window);
      EXPECT_TRUE(windows.contains(window));
      // No arguments are passed, so operations with required keys fail here. That is accepted; the
      // test rules out just the two errors that would mean a granted operation has no
      // implementation or is refused to this window.
      const auto answer = call(operation, window);
      if (!answer) {
        EXPECT_NE(answer.error().text, "Command " + operation + " not found");
        EXPECT_EQ(answer.error().text.find("not allowed by ACL"), std::string::npos);
      }
    }
  }
}

TEST_F(ShellOperationsTest, OpensTheAddressesOfTheScopes) {
  for (const char* url :
       {"mailto:it@example.com", "tel:12345", "https://example.com/a", "http://x.y"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(call("opener:open_url", "main", {{"url", url}}).has_value());
  }
  EXPECT_TRUE(call("shell:open", "main", {{"path", "https://example.com/help"}}).has_value());
  // Both operations end in the same opener, so the shell:open address follows the four from
  // opener:open_url, unchanged and in call order.
  EXPECT_EQ(m_urls.opened,
            (std::vector<std::string>{"mailto:it@example.com", "tel:12345", "https://example.com/a",
                                      "http://x.y", "https://example.com/help"}));
}

TEST(ShellOpenScope, MatchesTheShellsDefaultPatternInOnePass) {
  struct Case {
    std::string target;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com", true},
      {"http://x.y", true},
      {"mailto:it@example.com", true},
      {"tel:12345", true},
      {"https://a\nb", false},  // the character after the first word character is a line break
      {"https://ab\n", true},   // a line break further on is not looked at
      {"https://-example", false},
      {"https://x", false},
      {"HTTPS://example.com", false},
      {"ftp://example.com", false},
      {"file:///etc/passwd", false},
      {"", false},
      {"https://" + std::string(1'000'000, 'a'), true},
      {std::string(1'000'000, 'a'), false},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters so that a failure does not print a million.
    SCOPED_TRACE(c.target.substr(0, 40));
    EXPECT_EQ(shell_open_allows(c.target), c.allowed);
  }
}

TEST_F(ShellOperationsTest, AWindowOperationActsOnTheCallerUnlessALabelIsGiven) {
  // No label is given, so the close applies to the calling splashscreen; in the next call the
  // label main wins over the caller.
  ASSERT_TRUE(call("window:close", "splashscreen").has_value());
  ASSERT_TRUE(call("window:show", "splashscreen", {{"label", "main"}}).has_value());
  // One operation covers both directions: resizable false arrives at the window layer as the
  // action make_fixed_size.
  ASSERT_TRUE(call("window:set_resizable", "main", {{"resizable", false}}).has_value());
  EXPECT_EQ(m_windows.actions(), (std::vector<std::pair<std::string, WindowAction>>{
                                     {"splashscreen", WindowAction::close},
                                     {"main", WindowAction::show},
                                     {"main", WindowAction::make_fixed_size}}));
  const auto windows = call("window:get_all_windows", "splashscreen");
  ASSERT_TRUE(windows.has_value());
  // Same entries and order as RecordingWindows::windows(), with each window turned into an object.
  EXPECT_EQ(*windows, nlohmann::json::parse(R"([{"label":"splashscreen","visible":true},
                                                {"label":"main","visible":false}])"));
}

TEST_F(ShellOperationsTest, DialogsAnswerWhatTheUserChose) {
  m_dialogs.ask_answer = true;
  // Two paths are preset for both open cases below. With multiple set the answer is an array of
  // both; without it, just the first path as a plain string. A null multiple counts as not set.
  m_dialogs.open_answer = {"/home/a/report.pbix", "/home/a/sales.pbix"};
  m_dialogs.save_answer = "/home/a/script.ps1";
  struct Case {
    std::string_view operation;
    nlohmann::json args;
    nlohmann::json answer;
  };
  const Case cases[] = {
      {"dialog:message", {{"message", "Saved"}}, nullptr},
      {"dialog:ask", {{"message", "Overwrite?"}, {"kind", "warning"}}, true},
      {"dialog:open",
       {{"title", "Reports"}, {"multiple", true}},
       {"/home/a/report.pbix", "/home/a/sales.pbix"}},
      {"dialog:open",
       {{"title", "Folder"}, {"directory", true}, {"multiple", nullptr}},
       "/home/a/report.pbix"},
      {"dialog:save",
       {{"defaultPath", "signature.ps1"},
        {"filters", {{{"name", "PowerShell"}, {"extensions", {"ps1"}}}}}},
       "/home/a/script.ps1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    const auto answer = call(c.operation, "main", c.args);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, c.answer);
  }
  // The fake appends each filter extension to the default path, so signature.ps1 with the filter
  // ps1 is recorded as signature.ps1.ps1.
  EXPECT_EQ(m_dialogs.asked,
            (std::vector<std::string>{"message:Saved", "ask:Overwrite?", "open:Reports:multiple",
                                      "open:Folder:directory", "save:signature.ps1.ps1"}));
}

TEST_F(ShellOperationsTest, ASaveWithContentsWritesThemToTheChosenFileOnly) {
  halvora::testing::TempDir dir;
  const auto chosen = dir.path() / "migration_report_a.csv";
  m_dialogs.save_answer = chosen.string();
  // Holds commas, doubled quotes and a line break, so any re-encoding on the way to the file would
  // show in the comparison.
  const std::string csv =
      "Type,Name/Subject,Status,Details\n\"Mail\",\"a, \"\"b\"\"\",\"Migrated\",\"\"";
  const auto answer =
      call("dialog:save", "main", {{"defaultPath", "migration_report_a.csv"}, {"contents", csv}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, chosen.string());
  EXPECT_EQ(base::read_small_file(chosen), csv);

  // Cancelled: nothing is written anywhere.
  m_dialogs.save_answer.reset();
  // A cancelled save is a successful call that answers null, even though contents were supplied.
  EXPECT_EQ(call("dialog:save", "main", {{"contents", "x"}}).value(), nullptr);
  // The one entry is the report saved above.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(ShellOperationsTest, ContentsKeptInAFileAreCopiedOnlyOnceTheUserHasChosen) {
  halvora::testing::TempDir dir;
  const auto chosen = dir.path() / "migration_report_a.csv";
  auto contents = SpoolFile::create();
  ASSERT_TRUE(contents.has_value()) << contents.error();
  std::string csv;
  // Builds 20,000 rows, 608,890 bytes in all: 26 fixed characters per row plus the digits of its
  // number.
  for (int i = 0; i < 20'000; ++i)
    csv += "\"Mail\",\"item " + std::to_string(i) + "\",\"Migrated\"\n";
  ASSERT_TRUE(contents->append(csv).has_value());
  const nlohmann::json args = {{"defaultPath", "migration_report_a.csv"}};

  // Cancelled: nothing is written anywhere.
  EXPECT_EQ(m_shell.call("dialog:save", "main", args, &*contents).value(), nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  m_dialogs.save_answer = chosen.string();
  // The chosen file already exists, so the save has to replace it completely.
  ASSERT_TRUE(base::write_file_atomically(chosen, "an older report").has_value());
  const auto answer = m_shell.call("dialog:save", "main", args, &*contents);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, chosen.string());
  EXPECT_EQ(base::read_small_file(chosen), csv);
  // A count of one also shows that no temporary file stays behind next to the report.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(ShellOperationsTest, ACancelledDialogAnswersNull) {
  // The fixture's defaults do the cancelling: an empty open_answer and an unset save_answer both
  // become null.
  EXPECT_EQ(call("dialog:open", "main").value(), nullptr);
  EXPECT_EQ(call("dialog:save", "main").value(), nullptr);
}

TEST_F(ShellOperationsTest, ArgumentsAreReadWithTheCommandLayersTexts) {
  struct Case {
    std::string_view operation;
    nlohmann::json args;
    std::string_view error;
  };
  // The empty braces make a null JSON value, not an empty object, and it is read as arguments with
  // no keys. The texts are compared whole, so they must keep naming the argument, the command and
  // the reason. The last case differs: the event argument is present and a string, but the space
  // in it is not an allowed character.
  const Case cases[] = {
      {"dialog:message",
       {},
       "invalid args `message` for command `dialog:message`: command dialog:message missing "
       "required key message"},
      {"dialog:ask",
       {{"message", "x"}, {"kind", "loud"}},
       "invalid args `kind` for command `dialog:ask`: unknown variant `loud`, expected `info`, "
       "`warning`, `error`"},
      {"dialog:save",
       {{"filters", {{{"name", "x"}}}}},
       "invalid args `filters` for command `dialog:save`: missing field `extensions`"},
      {"window:set_resizable",
       {},
       "invalid args `resizable` for command `window:set_resizable`: command window:set_resizable "
       "missing required key resizable"},
      {"event:emit",
       {{"event", "bad name"}},
       "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`: `bad name`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    const auto answer = call(c.operation, "main", c.args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text, c.error);
  }
}

TEST_F(ShellOperationsTest, EmitReachesTheEventSinkWithItsPayload) {
  ASSERT_TRUE(
      call("event:emit", "main", {{"event", "page-ready"}, {"payload", {{"n", 1}}}}).has_value());
  ASSERT_TRUE(call("event:emit", "main", {{"event", "no-payload"}}).has_value());
  const auto events = m_events.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "page-ready");
  EXPECT_EQ(events[0].json(), nlohmann::json({{"n", 1}}));
  // An event emitted without a payload still carries one, the JSON text null, so a receiver can
  // parse it like any other.
  EXPECT_EQ(events[1].payload, "null");
}

}  // namespace
}  // namespace halvora::app
