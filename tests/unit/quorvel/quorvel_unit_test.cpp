/*
 * Checks the command-line tool without reaching a server: the JSON lines it writes, the way it
 * reads its arguments and standard input, and its retry rule. Output goes to string streams, so
 * whole records are compared character by character. The retry test replaces sleeping with a
 * recorder and compares the waits that were asked for. RecordWriter is the shared piece, and it is
 * often kept in an inner scope so that it is destroyed before the stream is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <sstream>
#include <thread>

#include "fake_clock.hpp"
#include "quorvel/cli/command_line.hpp"
#include "quorvel/cli/program.hpp"
#include "quorvel/ews/retry.hpp"
#include "quorvel/output/records.hpp"

namespace quorvel {
namespace {

TEST(RecordLine, StringsAreOneLineOfPureAscii) {
  struct Case {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain /path", R"("plain /path")"},
      {"say \"hi\"", R"("say \u0022hi\u0022")"},
      {"a\\b\nc\r\td\b\f", R"("a\\b\nc\r\td\b\f")"},
      {"&'+<>`\x7F\x01", R"("\u0026\u0027\u002B\u003C\u003E\u0060\u007F\u0001")"},
      {"caf\xC3\xA9", R"("caf\u00E9")"},
      {"\xF0\x9F\x93\x81", R"("\uD83D\uDCC1")"},
      {"bad \xFF byte", R"("bad \uFFFD byte")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(output::json_string(c.text), c.json);
  }
  // A whole number is written without a decimal point.
  EXPECT_EQ(output::json_number(50), "50");
  EXPECT_EQ(output::json_number(12.5), "12.5");
}

TEST(RecordLine, RecordsKeepTheirKeyOrderAndNullForAMissingClass) {
  std::ostringstream out;
  {
    output::RecordWriter records(out);
    records.log(output::Level::warn, "w");
    records.progress(20, "s");
    records.pf_preview("A/B", 3, std::nullopt, "Standard");
  }
  // The missing class is a bare null, not the text "null", and its key is still written, so
  // readers find the same keys in each such record.
  EXPECT_EQ(out.str(),
            "{\"type\":\"log\",\"level\":\"WARN\",\"message\":\"w\"}\n"
            "{\"type\":\"progress\",\"progress\":20,\"status\":\"s\"}\n"
            "{\"type\":\"pf_preview\",\"path\":\"A/B\",\"count\":3,\"folderClass\":null,"
            "\"permissions\":\"Standard\"}\n");
}

// A string buffer that counts the lines flushed into it, readable while another thread writes.
// Characters go straight into the put area without a virtual call, so the count is taken when
// the writer flushes.
class LineCountingBuffer : public std::stringbuf {
 public:
  int lines() const { return m_lines.load(); }

 protected:
  // Counts only what arrived since the last flush: m_counted marks where the previous count ended,
  // so no newline is counted twice.
  int sync() override {
    const auto text = view();
    m_lines += static_cast<int>(std::count(text.begin() + m_counted, text.end(), '\n'));
    m_counted = static_cast<std::ptrdiff_t>(text.size());
    return std::stringbuf::sync();
  }

 private:
  // Used only inside sync(), so unlike m_lines it need not be atomic.
  std::ptrdiff_t m_counted = 0;
  std::atomic<int> m_lines{0};
};

TEST(RecordLine, ASilentRunRepeatsItsLastProgressRecord) {
  LineCountingBuffer buffer;
  std::ostream out(&buffer);
  {
    // The 20 ms interval keeps the test short; the loop below waits for the record and at least
    // one repeat.
    output::RecordWriter records(out, std::chrono::milliseconds(20));
    records.progress(50, "Processing PF: /A");
    // The heartbeat repeats the record on its own; a busy machine may delay it, never stop it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (buffer.lines() < 2 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Read only after the writer is gone, since str() must not run while another thread writes to
  // the buffer.
  const auto text = buffer.str();
  EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 2);
  // The record holds no nested object, so the last opening brace is the start of the last line.
  EXPECT_EQ(text.substr(text.rfind('{', text.size() - 2)),
            "{\"type\":\"progress\",\"progress\":50,\"status\":\"Processing PF: /A\"}\n");
}

// What Main writes for command lines that never reach EWS.
TEST(Main, CommandLinesThatStopBeforeAnyRequest) {
  // The rows also fix the order of the checks. In the row with --mode followed by --mailbox, the
  // second option is taken as the mode's value and x is left over, so the mailbox is empty; that
  // is reported before the unknown mode is. Mode names are case-sensitive, so PREVIEW_PF is
  // unknown.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  } cases[] = {
      {{}, "", "No arguments provided"},
      {{"--mode", "migrate_pf", "--source-token", "s", "--dest-token", "d"},
       "",
       "Mailbox email is required"},
      {{"--mailbox", "a@b.c"}, "", "Unknown mode: "},
      {{"--mode", "PREVIEW_PF", "--mailbox", "a@b.c"}, "", "Unknown mode: PREVIEW_PF"},
      {{"--mode", "--mailbox", "x"}, "", "Mailbox email is required"},
      {{"--mode", "preview_pf", "--mailbox"}, "", "Option --mailbox needs a value"},
      {{"--mode", "migrate_pf", "--mailbox", "a@b.c", "--stdin", "--dest-token", "d"},
       "",
       "--stdin cannot be combined with --source-token or --dest-token"},
      {{"--mode", "migrate_pf", "--mailbox", "a@b.c", "--stdin"},
       "not json\n",
       "Standard input must hold one JSON object with the texts source_token, dest_token and "
       "dest_mailbox"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::istringstream in(c.input);
    std::ostringstream out;
    halvora::testing::RecordingSleeper sleeper;
    ews::CurlTransport transport;
    {
      output::RecordWriter records(out);
      // Errors are told by the log record alone: the return value is 0 even for a command line
      // that was refused. The .invalid names are reserved and do not resolve.
      EXPECT_EQ(cli::run_program(c.args, in, out, records, "https://ews.invalid/EWS/Exchange.asmx",
                                 "https://autodiscover.invalid/autodiscover/autodiscover.svc",
                                 transport, sleeper),
                0);
    }
    // Comparing the whole output also proves that nothing is written besides the one error record.
    EXPECT_EQ(out.str(), "{\"type\":\"log\",\"level\":\"ERROR\",\"message\":" +
                             output::json_string(c.message) + "}\n");
  }
}

TEST(Main, TheLastOfARepeatedOptionWinsAndStdinFillsTheDestinationMailbox) {
  // The stray word odd does not make parsing fail.
  auto line = cli::parse_command_line({"--mailbox", "a@x", "--mailbox", "b@x", "--stdin", "odd"});
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->mailbox, "b@x");
  std::istringstream in(R"({"source_token":"s","dest_token":"d","dest_mailbox":"c@y"})");
  // The parsed line is filled in place, so the tokens and the destination mailbox from standard
  // input end up beside the options.
  ASSERT_TRUE(cli::read_identity(in, *line).has_value());
  EXPECT_EQ(line->source_token, "s");
  EXPECT_EQ(line->dest_token, "d");
  EXPECT_EQ(line->dest_mailbox, "c@y");
}

TEST(RetryRule, WaitsAndGivesUpByKind) {
  using ews::Failure;
  using std::chrono::milliseconds;
  // Each row lists the failures the operation gives in turn and the waits expected between
  // attempts. Transient failures wait 2 s, then 4 s, and the third one ends it. Throttling without
  // a hint waits 5 s longer each time and ends at the tenth failure. A hint from the server
  // replaces that step: 1500 ms is used as given, while 900000 ms is cut to 300000.
  struct Case {
    const char* name;
    std::vector<Failure> failures;
    std::vector<milliseconds> waits;
  } cases[] = {
      {"another response code fails at once",
       {{Failure::Kind::response_error, "ErrorItemNotFound", "gone", {}}},
       {}},
      {"a refused token fails at once",
       {{Failure::Kind::unauthorized, "HTTP 401", "expired", {}}},
       {}},
      {"transient three times",
       std::vector<Failure>(3, {Failure::Kind::transient, "", "timed out", {}}),
       {milliseconds(2000), milliseconds(4000)}},
      {"back-off is honoured and bounded",
       {{Failure::Kind::throttled, "ErrorServerBusy", "", milliseconds(1500)},
        {Failure::Kind::throttled, "ErrorServerBusy", "", milliseconds(900000)},
        {Failure::Kind::response_error, "ErrorItemNotFound", "gone", {}}},
       {milliseconds(1500), milliseconds(300000)}},
      {"throttled ten times",
       std::vector<Failure>(10, {Failure::Kind::throttled, "ErrorServerBusy", "", {}}),
       {milliseconds(5000), milliseconds(10000), milliseconds(15000), milliseconds(20000),
        milliseconds(25000), milliseconds(30000), milliseconds(35000), milliseconds(40000),
        milliseconds(45000)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    halvora::testing::RecordingSleeper sleeper;
    std::size_t attempt = 0;
    {
      output::RecordWriter records(out);
      const ews::RetryPolicy policy{records, sleeper};
      auto result = ews::with_retry<int>(policy, [&]() -> ews::EwsResult<int> {
        // Past the end of the list the last failure is repeated, so one attempt too many shows up
        // in the count below instead of reading out of range.
        return std::unexpected(c.failures[std::min(attempt++, c.failures.size() - 1)]);
      });
      EXPECT_FALSE(result.has_value());
    }
    // No wait follows the final failure, so there is one attempt more than there are waits: ten
    // throttled attempts have nine.
    EXPECT_EQ(attempt, c.waits.size() + 1);
    EXPECT_EQ(sleeper.waits(), c.waits);
  }
}

}  // namespace
}  // namespace quorvel
