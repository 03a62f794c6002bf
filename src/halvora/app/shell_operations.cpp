/*
 * Runs the operations that pages request by name, turning JSON arguments into calls on the window,
 * dialog, address and event interfaces and their results back into JSON. A request passes the
 * permission check first, then a search of a constant table that maps the name to a handler. The
 * handler gets one Call holding the arguments and the interfaces, reads and checks what it needs,
 * and acts after that. The first failure ends the request and is returned as its error; success
 * without a value is JSON null.
 */
#include "halvora/app/shell_operations.hpp"

#include <array>
#include <functional>

#include "halvora/app/dispatcher.hpp"
#include "halvora/base/atomic_file.hpp"
#include "halvora/base/json_args.hpp"

namespace halvora::app {

namespace {

using Parts = ShellOperations::Parts;

// Lives for one request. Apart from the argument reader it holds references, a view and a pointer
// to what the caller passed in, so a handler must not keep it, or anything borrowed from it, after
// returning.
struct Call {
  Parts& parts;
  std::string_view window_label;
  const nlohmann::json& json;
  base::CommandArgs args;
  const SpoolFile* spooled_contents;

  // An optional argument of any kind: missing and null both mean absent.
  template <class Reader>
  auto optional(std::string_view key, Reader&& reader) const -> Result<
      std::optional<typename std::invoke_result_t<Reader, const nlohmann::json&>::value_type>> {
    using Value = typename std::invoke_result_t<Reader, const nlohmann::json&>::value_type;
    // The order matters: `at` throws on a missing key, so `contains` has to come before it. A
    // value that is present but refused by the reader is an error below and does not fall back to
    // absent.
    if (!json.is_object() || !json.contains(key) || json.at(key).is_null()) {
      return std::optional<Value>();
    }
    auto value = args.read(key, reader);
    if (!value) return fail(value.error());
    return std::optional<Value>(std::move(*value));
  }

  // The calling window replaces an absent label only; a label that is given but matches no window
  // is passed on, and the window interface reports it.
  Result<std::string> target_label() const {
    auto label = args.optional_text("label");
    if (!label) return fail(label.error());
    return label->value_or(std::string(window_label));
  }
};

using Handler = Result<nlohmann::json> (*)(Call&);

// Both keys are tested before `at`, which would throw on a missing one. An empty object is
// therefore reported as lacking `name`, and `extensions` is mentioned once `name` is there.
Result<FileFilter> read_filter(const nlohmann::json& value) {
  if (!value.is_object()) return fail(base::invalid_type(value, "struct FileFilter"));
  if (!value.contains("name")) return fail(base::missing_field("name"));
  if (!value.contains("extensions")) return fail(base::missing_field("extensions"));
  auto name = base::read_string(value.at("name"));
  if (!name) return fail(name.error());
  auto extensions = base::read_string_list(value.at("extensions"));
  if (!extensions) return fail(extensions.error());
  return FileFilter{std::move(*name), std::move(*extensions)};
}

// One bad filter fails the whole list, so a dialog is not shown with part of its filters. An empty
// list is valid and gives no filters.
Result<std::vector<FileFilter>> read_filters(const nlohmann::json& value) {
  if (!value.is_array()) return fail(base::invalid_type(value, "a sequence"));
  std::vector<FileFilter> filters;
  for (const auto& element : value) {
    auto filter = read_filter(element);
    if (!filter) return fail(filter.error());
    filters.push_back(std::move(*filter));
  }
  return filters;
}

// The match is exact and case-sensitive: "warning" is accepted, "Warning" is an unknown variant.
Result<MessageKind> read_kind(const nlohmann::json& value) {
  auto text = base::read_string(value);
  if (!text) return fail(text.error());
  if (*text == "info") return MessageKind::info;
  if (*text == "warning") return MessageKind::warning;
  if (*text == "error") return MessageKind::error;
  return fail(base::unknown_variant(*text, "`info`, `warning`, `error`"));
}

// The action is a template argument, not a run-time one, so that each instantiation is a plain
// function with the Handler signature and can stand in the table.
template <WindowAction action>
Result<nlohmann::json> window_act(Call& call) {
  auto label = call.target_label();
  if (!label) return fail(label.error());
  if (auto done = call.parts.windows.act(*label, action); !done) return fail(done.error());
  return nullptr;
}

// `resizable` is required, as there is no default to fall back on: true becomes make_resizable and
// false make_fixed_size, both sent through the same `act` as the other window actions.
Result<nlohmann::json> set_resizable(Call& call) {
  auto label = call.target_label();
  if (!label) return fail(label.error());
  auto resizable = call.args.boolean("resizable");
  if (!resizable) return fail(resizable.error());
  const auto action = *resizable ? WindowAction::make_resizable : WindowAction::make_fixed_size;
  if (auto done = call.parts.windows.act(*label, action); !done) return fail(done.error());
  return nullptr;
}

Result<nlohmann::json> get_all_windows(Call& call) {
  // Starting from an explicit array makes the reply [] when there are no windows; a
  // default-constructed JSON value would be null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& window : call.parts.windows.windows()) {
    list.push_back({{"label", window.label}, {"visible", window.visible}});
  }
  return list;
}

// Fetches the whole window state and returns the one member named by the template argument. The
// JSON type follows that member: `visible` gives a boolean, `title` a string.
template <auto Field>
Result<nlohmann::json> window_query(Call& call) {
  auto label = call.target_label();
  if (!label) return fail(label.error());
  auto state = call.parts.windows.state(*label);
  if (!state) return fail(state.error());
  return nlohmann::json((*state).*Field);
}

// Shared by message and ask, so both apply the same defaults: an absent title becomes empty text
// and an absent kind becomes info. `message` alone is required.
Result<MessageDialog> read_message(Call& call) {
  auto message = call.args.text("message");
  if (!message) return fail(message.error());
  auto title = call.args.optional_text("title");
  if (!title) return fail(title.error());
  auto kind = call.optional("kind", read_kind);
  if (!kind) return fail(kind.error());
  return MessageDialog{title->value_or(""), std::move(*message), kind->value_or(MessageKind::info)};
}

Result<nlohmann::json> dialog_message(Call& call) {
  auto dialog = read_message(call);
  if (!dialog) return fail(dialog.error());
  if (auto shown = call.parts.dialogs.message(*dialog); !shown) return fail(shown.error());
  return nullptr;
}

// A "No" is a successful reply of false; an error means that the question could not be put or
// answered.
Result<nlohmann::json> dialog_ask(Call& call) {
  auto dialog = read_message(call);
  if (!dialog) return fail(dialog.error());
  auto answer = call.parts.dialogs.ask(*dialog);
  if (!answer) return fail(answer.error());
  return *answer;
}

// The fields that the open and the save dialog share.
struct FileDialogFields {
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;
};

// Reads what both file dialogs accept, all of it optional. The JSON key is `defaultPath`, unlike
// the member's spelling, and absent fields become empty text or an empty filter list.
Result<FileDialogFields> read_file_dialog(Call& call) {
  auto title = call.args.optional_text("title");
  if (!title) return fail(title.error());
  auto default_path = call.args.optional_text("defaultPath");
  if (!default_path) return fail(default_path.error());
  auto filters = call.optional("filters", read_filters);
  if (!filters) return fail(filters.error());
  return FileDialogFields{title->value_or(""), default_path->value_or(""),
                          filters->value_or(std::vector<FileFilter>{})};
}

Result<nlohmann::json> dialog_open(Call& call) {
  auto fields = read_file_dialog(call);
  if (!fields) return fail(fields.error());
  auto directory = call.optional("directory", base::read_bool);
  if (!directory) return fail(directory.error());
  auto multiple = call.optional("multiple", base::read_bool);
  if (!multiple) return fail(multiple.error());
  // The fields are moved out here, after the last argument has been checked, and must not be read
  // from `fields` again.
  const OpenDialog dialog{std::move(fields->title), std::move(fields->default_path),
                          std::move(fields->filters), directory->value_or(false),
                          multiple->value_or(false)};
  auto chosen = call.parts.dialogs.open(dialog);
  if (!chosen) return fail(chosen.error());
  // An empty choice means cancelled and gives null. Otherwise the shape follows the request, not
  // the number of paths: one chosen file "a" comes back as ["a"] with `multiple` and as "a"
  // without it.
  if (chosen->empty()) return nullptr;
  if (dialog.multiple) return nlohmann::json(*chosen);
  return chosen->front();
}

// With `contents`, the text is written to the file the user chose (a download of the page, which
// the web view would drop): the page names no path of its own. Nothing is written before the
// user has chosen, and the file is replaced whole or not at all.
Result<nlohmann::json> dialog_save(Call& call) {
  auto fields = read_file_dialog(call);
  if (!fields) return fail(fields.error());
  // Read before the dialog opens, so that an invalid argument fails the call before the user is
  // asked for a file.
  auto contents = call.args.optional_text("contents");
  if (!contents) return fail(contents.error());
  auto chosen = call.parts.dialogs.save(
      {std::move(fields->title), std::move(fields->default_path), std::move(fields->filters)});
  if (!chosen) return fail(chosen.error());
  if (!*chosen) return nullptr;
  // Starts out as success: when there is no text from either source, nothing is written and the
  // chosen path is still returned.
  Status written;
  // Tests for presence, not length, so an empty string writes an empty file. Text in the arguments
  // takes precedence over the spooled file.
  if (*contents) {
    written = base::write_file_atomically(**chosen, **contents);
  } else if (call.spooled_contents != nullptr) {
    // The spooled text is copied straight into the writer's output stream, so a large download is
    // not gathered into one string here.
    written = base::write_file_atomically(
        **chosen, [&](std::ostream& out) { return call.spooled_contents->copy_to(out); });
  }
  if (!written) return fail(written.error());
  return **chosen;
}

Result<nlohmann::json> opener_open_url(Call& call) {
  auto url = call.args.text("url");
  if (!url) return fail(url.error());
  // A second check after the one on the operation's name: being allowed to open addresses does not
  // admit this particular one, which is tested against the permission set before it reaches the
  // system.
  if (!opener_allows(call.parts.permissions, *url)) return fail("Not allowed to open url " + *url);
  if (auto opened = call.parts.urls.open(*url); !opened) return fail(opened.error());
  return nullptr;
}

Result<nlohmann::json> shell_open(Call& call) {
  auto target = call.args.text("path");
  if (!target) return fail(target.error());
  // The target is judged by a rule of its own that takes no permission set, unlike
  // `opener:open_url`; both end in the same opener.
  if (!shell_open_allows(*target)) {
    return fail("Not allowed to open " + *target);
  }
  if (auto opened = call.parts.urls.open(*target); !opened) return fail(opened.error());
  return nullptr;
}

Result<nlohmann::json> event_emit(Call& call) {
  auto event = call.args.text("event");
  if (!event) return fail(event.error());
  // A missing payload, or arguments that are not an object, give null, which is emitted as the
  // text "null". The sink receives serialised JSON: a payload of {"a": 1} goes out as {"a":1}.
  const nlohmann::json payload =
      call.json.is_object() && call.json.contains("payload") ? call.json.at("payload") : nullptr;
  if (auto sent = call.parts.events.emit(*event, payload.dump()); !sent) return fail(sent.error());
  return nullptr;
}

// Picks one identity member at compile time and copies it into a string, which makes the reply a
// JSON string that owns its text.
template <auto Field>
Result<nlohmann::json> app_identity(Call& call) {
  return std::string(call.parts.identity.*Field);
}

struct Operation {
  std::string_view name;
  Handler handler;
};

// Names are matched exactly and the first matching row wins, so they should stay unique. A new
// operation needs a row here and must also be known to the permission check, which runs first.
// Both toggle_maximize names share one handler.
constexpr std::array k_operations{
    Operation{"window:get_all_windows", get_all_windows},
    Operation{"window:show", window_act<WindowAction::show>},
    Operation{"window:hide", window_act<WindowAction::hide>},
    Operation{"window:close", window_act<WindowAction::close>},
    Operation{"window:set_focus", window_act<WindowAction::set_focus>},
    Operation{"window:minimize", window_act<WindowAction::minimize>},
    Operation{"window:toggle_maximize", window_act<WindowAction::toggle_maximize>},
    Operation{"window:internal_toggle_maximize", window_act<WindowAction::toggle_maximize>},
    Operation{"window:start_dragging", window_act<WindowAction::start_dragging>},
    Operation{"window:set_resizable", set_resizable},
    Operation{"window:is_visible", window_query<&WindowState::visible>},
    Operation{"window:is_maximized", window_query<&WindowState::maximized>},
    Operation{"window:is_minimized", window_query<&WindowState::minimized>},
    Operation{"window:is_focused", window_query<&WindowState::focused>},
    Operation{"window:is_resizable", window_query<&WindowState::resizable>},
    Operation{"window:title", window_query<&WindowState::title>},
    Operation{"dialog:message", dialog_message},
    Operation{"dialog:ask", dialog_ask},
    Operation{"dialog:open", dialog_open},
    Operation{"dialog:save", dialog_save},
    Operation{"opener:open_url", opener_open_url},
    Operation{"shell:open", shell_open},
    Operation{"event:emit", event_emit},
    Operation{"app:name", app_identity<&AppIdentity::product_name>},
    Operation{"app:version", app_identity<&AppIdentity::version>},
    Operation{"app:identifier", app_identity<&AppIdentity::identifier>},
};

}  // namespace

Result<nlohmann::json> ShellOperations::call(std::string_view operation,
                                             std::string_view window_label,
                                             const nlohmann::json& args,
                                             const SpoolFile* contents) {
  // Runs before the table search and before any argument is read, so a refused request gets the
  // permission error even when its arguments are invalid too.
  switch (check_permission(m_parts.permissions, operation, window_label)) {
    case Verdict::not_found:
      return fail(command_not_found(operation));
    case Verdict::not_allowed:
      return fail(not_allowed_by_acl(operation));
    case Verdict::allowed:
      break;
  }
  for (const auto& row : k_operations) {
    if (row.name == operation) {
      Call call{m_parts, window_label, args, base::CommandArgs(args, operation), contents};
      return row.handler(call);
    }
  }
  // Reached when the permission check allows a name that has no row in the table; the caller gets
  // the same message as for an unknown operation.
  return fail(command_not_found(operation));
}

}  // namespace halvora::app
