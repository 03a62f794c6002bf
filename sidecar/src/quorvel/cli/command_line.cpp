/*
 * Turns the process arguments, and with --stdin one JSON line, into a CommandLine.
 * parse_command_line fills the fields from the options, and read_identity then writes over the
 * same object, so it has to run second for the values on standard input to win. Neither checks
 * that a mailbox or a known mode was given; run_program does that.
 */
#include "quorvel/cli/command_line.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace quorvel::cli {

const char* const k_usage =
    "Quorvel copies mailboxes and public folders between two Exchange Online tenants over EWS.\n"
    "\n"
    "usage: Quorvel --mode MODE --mailbox ADDRESS [--dest-mailbox ADDRESS] --stdin\n"
    "       Quorvel --mode MODE --mailbox ADDRESS --source-token TOKEN [--dest-token TOKEN]\n"
    "\n"
    "  --mode          preview | migrate | preview_pf | migrate_pf\n"
    "  --mailbox       the address that the source connection works as\n"
    "  --dest-mailbox  the address that the destination connection works as (default: --mailbox)\n"
    "  --stdin         read the tokens from one JSON line on standard input:\n"
    "                  {\"source_token\": ..., \"dest_token\": ..., \"dest_mailbox\": ...}\n"
    "  --source-token, --dest-token\n"
    "                  the tokens as options; every local user can read a command line, so\n"
    "                  --stdin is the safe way to pass them\n"
    "\n"
    "The EWS address is HALVORA_EWS_URL (default "
    "https://outlook.office365.com/EWS/Exchange.asmx).\n"
    "Every output line is one JSON record.\n";

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  const std::array<std::pair<const char*, std::string*>, 5> valued = {{
      {"--mode", &line.mode},
      {"--source-token", &line.source_token},
      {"--dest-token", &line.dest_token},
      {"--mailbox", &line.mailbox},
      {"--dest-mailbox", &line.dest_mailbox},
  }};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--stdin") {
      line.from_stdin = true;
      continue;
    }
    if (arg == "--help") {
      line.help = true;
      continue;
    }
    // For "--mode", "preview", "--stdin", index 0 matches here, ++i takes index 1 as the value and
    // the outer loop goes on at index 2.
    for (const auto& [name, target] : valued) {
      if (arg != name) continue;
      if (i + 1 == args.size()) return std::unexpected("Option " + arg + " needs a value");
      *target = args[++i];
      // Set by the option itself, even with an empty value; run_program uses it to refuse tokens
      // given both as options and through --stdin.
      if (target == &line.source_token || target == &line.dest_token) line.token_options = true;
      break;
    }
  }
  return line;
}

std::expected<void, std::string> read_identity(std::istream& in, CommandLine& line) {
  std::string text;
  std::getline(in, text);
  // With exceptions off, malformed or empty text gives a discarded value, which fails the
  // is_object test below just as an array would.
  const auto value = nlohmann::json::parse(text, nullptr, false);
  const auto text_member = [&](const char* name, std::string& target) {
    const auto it = value.find(name);
    // An absent or null member leaves its target as it was and is no error.
    if (it == value.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    target = it->get<std::string>();
    return true;
  };
  std::string dest_mailbox;
  if (!value.is_object() || !text_member("source_token", line.source_token) ||
      !text_member("dest_token", line.dest_token) || !text_member("dest_mailbox", dest_mailbox)) {
    return std::unexpected(
        std::string("Standard input must hold one JSON object with the texts source_token, "
                    "dest_token and dest_mailbox"));
  }
  // An empty address must not erase one given with --dest-mailbox.
  if (!dest_mailbox.empty()) line.dest_mailbox = std::move(dest_mailbox);
  return {};
}

}  // namespace quorvel::cli
