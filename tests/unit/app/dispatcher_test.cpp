/*
 * Sends commands by name with JSON arguments through a dispatcher and compares the answers or the
 * exact rejection texts. Small handlers read their arguments or the managed state from the call
 * and return at the first failure. The fixture's helper turns the answer callback into a plain
 * return value, so commands run on the task pool and commands run inline are tested alike. The
 * last two tests use the application's own command table instead of the rows defined here.
 */
#include "halvora/app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <latch>
#include <set>
#include <thread>

#include "app_fixture.hpp"

namespace halvora::app {
namespace {

// Rows shaped like the application's: a listing with a text and a boolean, an item log with an
// optional text, and a command that needs the managed state.
struct Store {
  // The number count_reports must answer once a Store is registered.
  int reports = 3;
};

// The order of the reads decides which argument is reported: with no token and a text for
// isPersonal, the call is rejected for `token` and isPersonal is never looked at.
Result<registry::CommandAnswer> list_users(registry::CommandCall& call) {
  auto token = call.args().text("token");
  if (!token) return fail(token.error());
  auto personal = call.args().boolean("isPersonal");
  if (!personal) return fail(personal.error());
  return registry::CommandAnswer{{"token", *token}, {"personal", *personal}};
}

// The optional text has two layers: the Result fails on a wrong type, and the optional inside it
// is empty for a missing key or a null. Both of those therefore answer with a null error, while
// the number 1 is rejected.
Result<registry::CommandAnswer> log_item(registry::CommandCall& call) {
  auto name = call.args().text("itemName");
  if (!name) return fail(name.error());
  auto error = call.args().optional_text("error");
  if (!error) return fail(error.error());
  return registry::CommandAnswer{{"item", *name},
                                 {"error", *error ? nlohmann::json(**error) : nullptr}};
}

// The state is looked up at each call and not when the table is built, so the same row is rejected
// before registration and works after it.
Result<registry::CommandAnswer> count_reports(registry::CommandCall& call) {
  auto store = call.state<Store>();
  if (!store) return fail(store.error());
  return (*store)->reports;
}

// The key is camelCase and must match exactly; a call that sends `save_path` is told that
// `savePath` is missing.
Result<registry::CommandAnswer> save_script(registry::CommandCall& call) {
  auto path = call.args().text("savePath");
  if (!path) return fail(path.error());
  return *path;
}

// Two rows run on the pool and two inline, so the cases below cover both ways of running a
// command.
constexpr std::array k_rows{
    registry::Command{"fetch_tenant_users", registry::Runs::task, list_users},
    registry::Command{"log_custom_migration_item", registry::Runs::inline_on_strand, log_item},
    registry::Command{"get_migration_reports", registry::Runs::inline_on_strand, count_reports},
    registry::Command{"export_signature_script", registry::Runs::task, save_script},
};

// The dispatcher is built from the fixture's application handle and the pool, so it is declared
// last: it is then constructed after them and destroyed before them.
class DispatcherTest : public ::testing::Test {
 protected:
  // The answer of one call, or nothing when the name is not a command.
  std::optional<Result<registry::CommandAnswer>> call(Dispatcher& dispatcher, std::string_view name,
                                                      nlohmann::json args) {
    std::promise<Result<registry::CommandAnswer>> answer;
    // The callback refers to the local promise, so this function must not return before an
    // accepted command has answered. When dispatch returns false there is no answer to wait for.
    if (!dispatcher.dispatch(name, std::move(args), [&](Result<registry::CommandAnswer> result) {
          answer.set_value(std::move(result));
        })) {
      return std::nullopt;
    }
    // Blocks until the callback has run, on whatever thread that is. A command that never answered
    // would hang the test here.
    return answer.get_future().get();
  }

  testing::AppFixture m_fixture;
  base::TaskPool m_tasks;
  Dispatcher m_dispatcher{k_rows, m_fixture.app, m_tasks};
};

TEST_F(DispatcherTest, ReadsArgumentsWithTheExactTexts) {
  struct Case {
    std::string_view label;
    std::string_view name;
    nlohmann::json args;
    std::optional<registry::CommandAnswer> answer;  // nothing: rejected with `error`
    std::string_view error;
  };
  // Each rejection names the argument and the command, then the reason: a missing key, or the JSON
  // type found and the one expected. Arguments that are not an object are treated as one without
  // keys, so an array is reported as a missing `savePath`.
  const Case cases[] = {
      {"exact name",
       "fetch_tenant_users",
       {{"token", "t"}, {"isPersonal", false}},
       registry::CommandAnswer{{"token", "t"}, {"personal", false}},
       ""},
      {"missing key",
       "fetch_tenant_users",
       {{"token", "t"}},
       std::nullopt,
       "invalid args `isPersonal` for command `fetch_tenant_users`: command fetch_tenant_users "
       "missing required key isPersonal"},
      {"wrong type",
       "fetch_tenant_users",
       {{"token", 5}, {"isPersonal", false}},
       std::nullopt,
       "invalid args `token` for command `fetch_tenant_users`: invalid type: integer `5`, "
       "expected a string"},
      {"null for a text",
       "fetch_tenant_users",
       {{"token", nullptr}, {"isPersonal", true}},
       std::nullopt,
       "invalid args `token` for command `fetch_tenant_users`: invalid type: null, expected a "
       "string"},
      {"first failing argument in row order",
       "fetch_tenant_users",
       {{"isPersonal", "yes"}},
       std::nullopt,
       "invalid args `token` for command `fetch_tenant_users`: command fetch_tenant_users missing "
       "required key token"},
      {"snake_case key",
       "export_signature_script",
       {{"save_path", "/tmp/a.ps1"}},
       std::nullopt,
       "invalid args `savePath` for command `export_signature_script`: command "
       "export_signature_script missing required key savePath"},
      {"optional null",
       "log_custom_migration_item",
       {{"itemName", "a"}, {"error", nullptr}},
       registry::CommandAnswer{{"item", "a"}, {"error", nullptr}},
       ""},
      {"optional missing",
       "log_custom_migration_item",
       {{"itemName", "a"}},
       registry::CommandAnswer{{"item", "a"}, {"error", nullptr}},
       ""},
      {"optional present",
       "log_custom_migration_item",
       {{"itemName", "a"}, {"error", "boom"}},
       registry::CommandAnswer{{"item", "a"}, {"error", "boom"}},
       ""},
      {"optional of the wrong type",
       "log_custom_migration_item",
       {{"itemName", "a"}, {"error", 1}},
       std::nullopt,
       "invalid args `error` for command `log_custom_migration_item`: invalid type: integer `1`, "
       "expected a string"},
      {"arguments not an object", "export_signature_script", nlohmann::json::array(), std::nullopt,
       "invalid args `savePath` for command `export_signature_script`: command "
       "export_signature_script missing required key savePath"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto answer = call(m_dispatcher, c.name, c.args);
    // Every name in the table is a command, so an empty optional here means the lookup failed and
    // not that the arguments were rejected.
    ASSERT_TRUE(answer.has_value());
    if (c.answer) {
      ASSERT_TRUE(answer->has_value()) << answer->error();
      // The first star opens the optional from call(), the second the Result inside it.
      EXPECT_EQ(**answer, *c.answer);
    } else {
      ASSERT_FALSE(answer->has_value());
      EXPECT_EQ(answer->error().text, c.error);
    }
  }
}

TEST_F(DispatcherTest, OnlyTheExactNameIsACommand) {
  // Letter case, a blank on either side, a shortened name and a camelCase spelling must each miss,
  // as must the empty name.
  for (const char* name : {"Fetch_tenant_users", "fetch_tenant_users ", " fetch_tenant_users",
                           "fetch_tenant", "fetchTenantUsers", ""}) {
    SCOPED_TRACE(std::string("[") + name + "]");
    EXPECT_FALSE(call(m_dispatcher, name, nlohmann::json::object()).has_value());
  }
  // The name is quoted untrimmed, which gives two blanks: its own and the one in the message.
  EXPECT_EQ(command_not_found("Exit_app "), "Command Exit_app  not found");
}

TEST_F(DispatcherTest, ACommandNeedingStateIsRejectedUntilTheStateIsRegistered) {
  auto before = call(m_dispatcher, "get_migration_reports", nlohmann::json::object());
  ASSERT_FALSE(before->has_value());
  EXPECT_EQ(before->error().text,
            registry::CommandCall::state_not_managed_error("get_migration_reports"));
  EXPECT_NE(before->error().text.find("field `state`"), std::string::npos);
  EXPECT_NE(before->error().text.find("get_migration_reports"), std::string::npos);

  // From here on the handler finds the Store, with no new dispatcher or table.
  m_fixture.app.state().manage(std::make_shared<Store>());
  EXPECT_EQ(call(m_dispatcher, "get_migration_reports", nlohmann::json::object())->value(), 3);
}

TEST_F(DispatcherTest, InlineCommandsRunOneAtATime) {
  // These are static because a row's body is a plain function: a lambda can become one only if it
  // captures nothing, and it may still use static variables.
  static std::atomic<int> running{0};
  static std::atomic<bool> overlapped{false};
  static constexpr std::array rows{
      registry::Command{"inline", registry::Runs::inline_on_strand,
                        [](registry::CommandCall&) -> Result<registry::CommandAnswer> {
                          // fetch_add gives the count before the addition, so anything but 0 means
                          // another call is inside the body.
                          if (running.fetch_add(1) != 0) overlapped = true;
                          // Giving up the processor here makes an overlap likely to show if calls
                          // were not kept apart.
                          std::this_thread::yield();
                          running.fetch_sub(1);
                          return nullptr;
                        }}};
  Dispatcher dispatcher(rows, m_fixture.app, m_tasks);
  constexpr int k_callers = 8;
  std::latch start(k_callers);
  std::vector<std::jthread> callers;
  for (int i = 0; i < k_callers; ++i) {
    callers.emplace_back([&] {
      // The latch lets all eight callers go together, so their 200 calls each compete from the
      // start.
      start.arrive_and_wait();
      for (int n = 0; n < 200; ++n) call(dispatcher, "inline", nlohmann::json::object());
    });
  }
  // Destroying the threads joins them, so the flag is read only after all 1,600 calls have ended.
  callers.clear();
  EXPECT_FALSE(overlapped);
}

TEST(CommandTable, ExitAppEndsTheApplicationWithCodeZeroAndAnswersNull) {
  testing::AppFixture fixture;
  base::TaskPool tasks;
  Dispatcher dispatcher(registry::command_table(), fixture.app, tasks);
  std::optional<Result<registry::CommandAnswer>> answer;
  ASSERT_TRUE(dispatcher.dispatch(
      "exit_app", nlohmann::json::object(),
      [&](Result<registry::CommandAnswer> result) { answer = std::move(result); }));
  // Nothing waits for the answer, so this row has to answer before dispatch returns.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value(), nullptr);
  // The fixture's exit handler records the code instead of ending the test process.
  EXPECT_EQ(fixture.exit_code, 0);
}

TEST(CommandTable, NamesAreUniqueAndEveryRowHasABody) {
  std::set<std::string_view> names;
  for (const auto& command : registry::command_table()) {
    SCOPED_TRACE(command.name);
    // insert reports false for a name already in the set, which is how a duplicate row shows.
    EXPECT_TRUE(names.insert(command.name).second);
    EXPECT_NE(command.body, nullptr);
    EXPECT_EQ(command.name.find(':'), std::string_view::npos);  // shell operations carry a colon
  }
  EXPECT_TRUE(names.contains("exit_app"));
}

}  // namespace
}  // namespace halvora::app
