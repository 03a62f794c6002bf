/*
 * Checks the parsed command line step by step and runs the one mode it names. A rejected input
 * becomes one ERROR record and ends the run before any request is made. Tokens from standard input
 * are merged in before the mailbox and mode are checked, and then the chosen function from modes()
 * gets the shared context and the identity of both sides.
 */
#include "quorvel/cli/program.hpp"

#include <map>

#include "quorvel/cli/command_line.hpp"
#include "quorvel/copy/modes.hpp"

namespace quorvel::cli {

namespace {

using Mode = std::expected<void, std::string> (*)(const copy::ModeContext&,
                                                  const copy::RunIdentity&);

const std::map<std::string, Mode, std::less<>>& modes() {
  static const std::map<std::string, Mode, std::less<>> k_modes = {
      {"preview", copy::preview_mailbox},
      {"migrate", copy::migrate_mailbox},
      {"preview_pf", copy::preview_public_folders},
      {"migrate_pf", copy::migrate_public_folders},
  };
  return k_modes;
}

}  // namespace

int run_program(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                output::RecordWriter& records, const std::string& endpoint,
                const std::string& autodiscover_url, ews::SoapTransport& transport,
                halvora::base::Sleeper& sleeper) {
  using output::Level;
  if (args.empty()) {
    records.log(Level::error, "No arguments provided");
    return 0;
  }
  auto line = parse_command_line(args);
  if (!line) {
    records.log(Level::error, line.error());
    return 0;
  }
  // Help comes before the mailbox and mode checks, so it works without either, and goes out as
  // plain text, not as a record.
  if (line->help) {
    out << k_usage << std::flush;
    return 0;
  }
  if (line->from_stdin) {
    // Reading standard input can wait for a line, so the conflict is refused first.
    if (line->token_options) {
      records.log(Level::error, "--stdin cannot be combined with --source-token or --dest-token");
      return 0;
    }
    if (auto read = read_identity(in, *line); !read) {
      records.log(Level::error, read.error());
      return 0;
    }
  }
  if (line->mailbox.empty()) {
    records.log(Level::error, "Mailbox email is required");
    return 0;
  }
  const auto mode = modes().find(line->mode);
  if (mode == modes().end()) {
    records.log(Level::error, "Unknown mode: " + line->mode);
    return 0;
  }
  const copy::ModeContext context{transport, endpoint, autodiscover_url, {records, sleeper}};
  // Without a destination address both sides use the source address; the tokens stay separate.
  const copy::RunIdentity who{line->source_token, line->dest_token, line->mailbox,
                              line->dest_mailbox.empty() ? line->mailbox : line->dest_mailbox};
  if (auto ran = mode->second(context, who); !ran) {
    records.log(Level::error, "EWS Exception: " + ran.error() + "\n   at GetService");
  }
  return 0;
}

}  // namespace quorvel::cli
