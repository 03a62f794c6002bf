#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <span>
#include <string_view>

#include "halvora/base/result.hpp"
#include "halvora/base/task_pool.hpp"
#include "halvora/registry/app_handle.hpp"
#include "halvora/registry/command_table.hpp"

namespace halvora::app {

// Receives the answer of one call exactly once: the result's JSON or the rejection text.
using Responder = std::function<void(Result<registry::CommandAnswer>)>;

// Finds a page command by its exact, case-sensitive name and runs it: an inline command on the
// calling thread under the strand (one inline command at a time), a task command on the task
// pool, answering when its body ends. Nothing waits for or cancels a task once it has started.
class Dispatcher {
 public:
  Dispatcher(std::span<const registry::Command> table, registry::AppHandle& app,
             base::TaskPool& tasks)
      : m_table(table), m_app(app), m_tasks(tasks) {}

  // False, with `respond` left uncalled, when no command has this name.
  bool dispatch(std::string_view name, nlohmann::json args, Responder respond);

  std::span<const registry::Command> table() const { return m_table; }

 private:
  std::span<const registry::Command> m_table;
  registry::AppHandle& m_app;
  base::TaskPool& m_tasks;
  std::mutex m_strand;
};

// The rejection of a call whose name is not a command: "Command {} not found".
std::string command_not_found(std::string_view name);

}  // namespace halvora::app
