/*
 * Supplies the page commands as a constant table, whose single row exits the application, and the
 * error text for state that is not registered yet.
 */
#include "halvora/app/command_table.hpp"

#include <array>

namespace halvora::app {

std::string CommandCall::state_not_managed_error(std::string_view command) {
  return "state not managed for field `state` of command `" + std::string(command) +
         "`: the application has not registered it yet";
}

namespace {

Result<nlohmann::json> exit_app(CommandCall& call) {
  call.app().exit(0);
  return nullptr;
}

constexpr std::array k_commands{
    Command{"exit_app", Runs::inline_on_strand, exit_app},
};

}  // namespace

// The array has static storage, so pointers to its rows stay valid after this returns.
std::span<const Command> command_table() { return k_commands; }

}  // namespace halvora::app
