/*
 * Looks a command up by name in a linear scan and runs its body either on the calling thread or as
 * a pool task. Both paths go through run_body, which turns a std::exception into a failed result,
 * so the responder still gets an answer.
 */
#include "halvora/app/dispatcher.hpp"

#include <algorithm>
#include <exception>

namespace halvora::app {

namespace {

// Bodies do not throw; one that does is a defect, and its call is rejected rather than left
// without an answer.
Result<registry::CommandAnswer> run_body(const registry::Command& command,
                                         const nlohmann::json& args, registry::AppHandle& app) {
  try {
    registry::CommandCall call(command.name, args, app);
    return command.body(call);
  } catch (const std::exception& error) {
    return fail("command " + std::string(command.name) + " failed: " + error.what());
  }
}

}  // namespace

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool Dispatcher::dispatch(std::string_view name, nlohmann::json args, Responder respond) {
  const auto row =
      std::find_if(m_table.begin(), m_table.end(),
                   [&](const registry::Command& command) { return command.name == name; });
  if (row == m_table.end()) return false;
  if (row->runs == registry::Runs::inline_on_strand) {
    Result<registry::CommandAnswer> answer;
    {
      // The lock covers only the body: it is released before respond runs, so a responder may
      // dispatch another inline command without deadlocking on the strand.
      std::lock_guard strand(m_strand);
      answer = run_body(*row, args, m_app);
    }
    respond(std::move(answer));
    return true;
  }
  // The task owns its arguments and responder but only points to the table row and this
  // dispatcher, so both must outlive it.
  m_tasks.spawn([command = &*row, args = std::move(args), respond = std::move(respond), this] {
    respond(run_body(*command, args, m_app));
  });
  return true;
}

}  // namespace halvora::app
