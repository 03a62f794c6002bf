#pragma once

#include <expected>
#include <istream>
#include <string>
#include <vector>

namespace quorvel::cli {

// The command line: "--mode", "--source-token", "--dest-token", "--mailbox" and "--dest-mailbox"
// each take the next argument as their value, whatever it looks like; "--stdin" and "--help"
// stand alone; any other argument is skipped by itself. A repeated option replaces the earlier
// value.
struct CommandLine {
  std::string mode;
  std::string source_token;
  std::string dest_token;
  std::string mailbox;
  std::string dest_mailbox;    // empty: the same as `mailbox`
  bool token_options = false;  // a token was given as an option
  bool from_stdin = false;
  bool help = false;
};

// Fails only for an option that stands last without its value.
std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args);

// With --stdin: one JSON line {"source_token", "dest_token", "dest_mailbox"} (each optional, texts)
// fills the tokens, and the destination mailbox when it is not empty.
std::expected<void, std::string> read_identity(std::istream& in, CommandLine& line);

// The text of --help.
extern const char* const k_usage;

}  // namespace quorvel::cli
