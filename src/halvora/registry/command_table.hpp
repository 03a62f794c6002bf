#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/registry/app_handle.hpp"

namespace halvora::registry {

// One call of a page command as its body sees it: the arguments the page sent and the handle on
// the running application (both supplied by the command layer, never by the page).
class CommandCall {
 public:
  CommandCall(std::string_view name, const nlohmann::json& args, AppHandle& app)
      : m_args(args, name), m_app(app) {}

  const base::CommandArgs& args() const { return m_args; }
  AppHandle& app() { return m_app; }

  // The managed object of type T, or the rejection of the call while it is not registered.
  template <class T>
  Result<T*> state() const {
    if (T* value = m_app.state().find<T>()) return value;
    return fail(state_not_managed_error(m_args.command()));
  }

  static std::string state_not_managed_error(std::string_view command);

 private:
  base::CommandArgs m_args;
  AppHandle& m_app;
};

// How a command runs: inline ones one at a time on the dispatcher's strand; task ones on the
// task pool, any number at once.
enum class Runs { inline_on_strand, task };

// The answer of a command: JSON whose object members keep the order the body wrote them in
// (records go out with their fields in declaration order).
using CommandAnswer = nlohmann::ordered_json;

// A body reads its arguments in the order of its row and gives its result as JSON (null for no
// value) or the error text that rejects the call.
using CommandBody = Result<CommandAnswer> (*)(CommandCall&);

struct Command {
  std::string_view name;
  Runs runs;
  CommandBody body;
};

// Every page command of the application. The dispatcher, the page's command list and the tests
// all read this one table.
std::span<const Command> command_table();

}  // namespace halvora::registry
