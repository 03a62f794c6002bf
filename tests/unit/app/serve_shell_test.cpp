// Serve mode's file dialogs: refused (the page then asks for the path itself) unless the browser
// tests scripted their answers.
#include "halvora/app/serve_shell.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace halvora::app {
namespace {

TEST(ServeShell, FileDialogsAnswerFromTheScriptInCallOrder) {
  // Each entry answers one dialog: a string is one path, an array several, null a cancelled
  // dialog. open and save draw from the same queue, and open wraps a lone string in a one-element
  // list.
  ServeShell shell(std::vector<nlohmann::json>{
      "/tmp/out", nlohmann::json::array({"/tmp/a.pbix", "/tmp/b.pbix"}), nullptr, "/tmp/s.ps1"});
  EXPECT_EQ(shell.open({.directory = true}).value(), std::vector<std::string>{"/tmp/out"});
  EXPECT_EQ(shell.open({.multiple = true}).value(),
            (std::vector<std::string>{"/tmp/a.pbix", "/tmp/b.pbix"}));
  EXPECT_EQ(shell.save({}).value(), std::nullopt);
  EXPECT_EQ(shell.save({}).value(), std::optional<std::string>("/tmp/s.ps1"));
  // The four calls above used up the four answers, so a fifth is an error rather than a cancelled
  // dialog.
  EXPECT_EQ(shell.open({}).error().text, "HALVORA_DIALOG_ANSWERS has no answer left");

  ServeShell unscripted;
  EXPECT_FALSE(unscripted.open({}).has_value());
  EXPECT_FALSE(unscripted.save({}).has_value());
}

TEST(ServeShell, TheScriptIsReadOnlyWhenSetAndMustBeAListOfPaths) {
  // The variable belongs to the whole process, so it is cleared here and again at the end.
  unsetenv("HALVORA_DIALOG_ANSWERS");
  EXPECT_EQ(dialog_answers_from_environment().value(), std::nullopt);
  setenv("HALVORA_DIALOG_ANSWERS", R"(["/tmp/x", null, ["/a", "/b"]])", 1);
  EXPECT_EQ(dialog_answers_from_environment().value()->size(), 3u);
  // Not JSON, not a list, a number as an answer, a number inside a nested list.
  for (const char* bad : {"not json", R"({"a":1})", "[1]", R"([["/a", 2]])"}) {
    SCOPED_TRACE(bad);
    setenv("HALVORA_DIALOG_ANSWERS", bad, 1);
    EXPECT_FALSE(dialog_answers_from_environment().has_value());
  }
  unsetenv("HALVORA_DIALOG_ANSWERS");
}

}  // namespace
}  // namespace halvora::app
