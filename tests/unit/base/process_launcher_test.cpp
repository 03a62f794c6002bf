/*
 * Runs PosixProcessLauncher against real child processes. The script's first argument picks what
 * it does: "talk" answers its input, "args" prints its arguments and "linger" stays until it is
 * ended. Children from start deliver their output line by line to a RecordingLines handler, and
 * the tests wait for a given line to know how far the child has come; run_to_end returns the
 * output as one text instead.
 */
#include "halvora/base/posix_process_launcher.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "recording_lines.hpp"
#include "temp_dir.hpp"

namespace halvora::base {
namespace {

// The script lies beside this test's executable, as Quorvel lies beside halvora.
constexpr const char* k_script = "child_script.sh";

using Lines = testing::RecordingLines;

TEST(ProcessLauncher, LinesArriveWhileTheChildRunsAndItsInputReachesIt) {
  PosixProcessLauncher launcher;
  Lines lines;
  auto child = launcher.start(k_script, {"talk"}, lines.handler());
  ASSERT_TRUE(child.has_value()) << child.error();
  // The child now waits for its input: "ready" can only have come while it runs.
  EXPECT_EQ(lines.wait_for_index(0), "ready");
  ASSERT_TRUE((*child)->write_stdin("one\n").has_value());
  EXPECT_EQ(lines.wait_for_index(1), "got one");
  // Two lines in one write must reach the script as two: it answers "two", and "quit" makes it
  // exit with 3.
  ASSERT_TRUE((*child)->write_stdin("two\nquit\n").has_value());
  const ExitStatus status = (*child)->wait();
  EXPECT_EQ(status.kind, ExitStatus::Kind::exited);
  EXPECT_EQ(status.value, 3);
  // The lines are compared right after wait, so wait must not return before the last one is
  // delivered, including a last line without a line break.
  EXPECT_EQ(lines.all(),
            (std::vector<std::string>{"ready", "got one", "got two", "last line without break"}));
}

TEST(ProcessLauncher, ClosingInputEndsAChildThatReadsToItsEnd) {
  PosixProcessLauncher launcher;
  Lines lines;
  auto child = launcher.start(k_script, {"talk"}, lines.handler());
  ASSERT_TRUE(child.has_value()) << child.error();
  (*child)->close_stdin();
  EXPECT_EQ((*child)->wait().value, 3);
  // Writing after the close must come back as an error.
  EXPECT_FALSE((*child)->write_stdin("late\n").has_value());
}

TEST(ProcessLauncher, RunToEndGathersTheWholeOutputWithArgumentsPassedVerbatim) {
  PosixProcessLauncher launcher;
  // No shell stands between: "a b" stays one argument, the empty one is kept and $HOME is not
  // expanded.
  auto output = launcher.run_to_end(k_script, {"args", "a b", "", "--mode", "$HOME"});
  ASSERT_TRUE(output.has_value()) << output.error();
  // The gathered text keeps its "\r\n", whereas a line handler gets the same line without the
  // carriage return.
  EXPECT_EQ(output->stdout_text, "[a b]\n[]\n[--mode]\n[$HOME]\ncrlf line\r\n");
  EXPECT_EQ(output->status.kind, ExitStatus::Kind::exited);
  EXPECT_EQ(output->status.value, 0);
}

TEST(ProcessLauncher, ALineEndingInCarriageReturnIsDeliveredWithoutIt) {
  PosixProcessLauncher launcher;
  Lines lines;
  auto child = launcher.start(k_script, {"args"}, lines.handler());
  ASSERT_TRUE(child.has_value()) << child.error();
  (*child)->wait();
  EXPECT_EQ(lines.all(), std::vector<std::string>{"crlf line"});
}

TEST(ProcessLauncher, FindsItsExecutablesBesideTheApplicationWhateverTheWorkingDirectory) {
  testing::TempDir elsewhere;
  const auto before = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back before any assertion can
  // leave the test early.
  std::filesystem::current_path(elsewhere.path());
  PosixProcessLauncher launcher;
  auto output = launcher.run_to_end(k_script, {"args", "x"});
  std::filesystem::current_path(before);
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_EQ(output->stdout_text, "[x]\ncrlf line\r\n");
}

TEST(ProcessLauncher, RefusesNamesThatAreMissingOrNotPlainFileNames) {
  PosixProcessLauncher launcher;
  // The first name has the right form but no file behind it. The others are refused for their
  // form: /bin/sh normally exists, so looking for the file would not be enough. Both ways of
  // starting a child must refuse.
  for (const char* name : {"Quorvel-missing", "../child_script.sh", "", "/bin/sh"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(launcher.run_to_end(name, {}).has_value());
    EXPECT_FALSE(launcher.start(name, {}, [](std::string_view) {}).has_value());
  }
}

TEST(ProcessLauncher, EndAllEndsEveryRunningChildWithItsOwnChildren) {
  PosixProcessLauncher launcher;
  Lines lines;
  auto child = launcher.start(k_script, {"linger"}, lines.handler());
  ASSERT_TRUE(child.has_value()) << child.error();
  // Without this wait the child could be ended before it had printed, and the comparison of lines
  // at the end would fail.
  EXPECT_EQ(lines.wait_for_index(0), "lingering");
  launcher.end_all();
  // The script's own child (sleep) holds the output open too: the wait returns only when the
  // whole group has ended.
  const ExitStatus status = (*child)->wait();
  EXPECT_EQ(status.kind, ExitStatus::Kind::signalled);
  // SIGKILL cannot be caught, so the script has no chance to turn its end into a normal exit.
  EXPECT_EQ(status.value, SIGKILL);
  EXPECT_EQ(lines.all(), std::vector<std::string>{"lingering"});
}

TEST(ProcessLauncher, ChildrenEndWhenTheLauncherEnds) {
  Lines lines;
  std::unique_ptr<ChildProcess> child;
  {
    PosixProcessLauncher launcher;
    auto started = launcher.start(k_script, {"linger"}, lines.handler());
    ASSERT_TRUE(started.has_value()) << started.error();
    // The child is moved out of the block and outlives its launcher. Leaving the block has to end
    // the process, and the child object must still be able to report how it ended.
    child = std::move(*started);
    EXPECT_EQ(lines.wait_for_index(0), "lingering");
  }
  EXPECT_EQ(child->wait().kind, ExitStatus::Kind::signalled);
}

}  // namespace
}  // namespace halvora::base
