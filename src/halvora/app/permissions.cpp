/*
 * Holds the built-in table of which shell operations exist and which window labels may call them,
 * and answers questions about it. build_permission_set turns the constant arrays into a
 * PermissionSet, which check_permission and opener_allows then read without changing it;
 * shell_open_allows works from its own fixed schemes. check_permission sees the operation and the
 * window but never the arguments, so a URL or target has to be put to its own check as well.
 */
#include "halvora/app/permissions.hpp"

#include <array>

namespace halvora::app {

namespace {

// The operations the shell defines, by area.
constexpr std::array<std::string_view, 24> k_window_operations{"get_all_windows",
                                                               "show",
                                                               "hide",
                                                               "close",
                                                               "set_focus",
                                                               "minimize",
                                                               "toggle_maximize",
                                                               "internal_toggle_maximize",
                                                               "start_dragging",
                                                               "set_resizable",
                                                               "is_visible",
                                                               "is_maximized",
                                                               "is_minimized",
                                                               "is_focused",
                                                               "is_resizable",
                                                               "title",
                                                               "set_title",
                                                               "set_size",
                                                               "set_position",
                                                               "set_always_on_top",
                                                               "set_decorations",
                                                               "set_fullscreen",
                                                               "maximize",
                                                               "destroy"};
constexpr std::array<std::string_view, 4> k_dialog_operations{"message", "ask", "open", "save"};
// open_path has no entry in k_granted, so with the built-in set it is answered not_allowed rather
// than not_found.
constexpr std::array<std::string_view, 2> k_opener_operations{"open_url", "open_path"};
constexpr std::array<std::string_view, 3> k_shell_operations{"open", "execute", "kill"};
constexpr std::array<std::string_view, 1> k_event_operations{"emit"};
constexpr std::array<std::string_view, 3> k_app_operations{"name", "version", "identifier"};

// The grants of the pages' capability: the default sets of the core areas (read-only window
// queries, events, application identity), the window operations granted one by one, the
// dialog's, the opener's and the shell's open.
constexpr std::array<std::string_view, 26> k_granted{"window:get_all_windows",
                                                     "window:is_visible",
                                                     "window:is_maximized",
                                                     "window:is_minimized",
                                                     "window:is_focused",
                                                     "window:is_resizable",
                                                     "window:title",
                                                     "window:internal_toggle_maximize",
                                                     "window:close",
                                                     "window:hide",
                                                     "window:minimize",
                                                     "window:set_focus",
                                                     "window:set_resizable",
                                                     "window:show",
                                                     "window:start_dragging",
                                                     "window:toggle_maximize",
                                                     "event:emit",
                                                     "app:name",
                                                     "app:version",
                                                     "app:identifier",
                                                     "dialog:message",
                                                     "dialog:ask",
                                                     "dialog:open",
                                                     "dialog:save",
                                                     "opener:open_url",
                                                     "shell:open"};

// Labels are compared whole and by case: a window called "main2" holds none of the grants.
constexpr std::array<std::string_view, 2> k_capability_windows{"main", "splashscreen"};

// Makes an area's operations known under the "area:operation" form that k_granted and the lookups
// use, so "dialog" and "ask" become "dialog:ask". It grants nothing.
template <std::size_t N>
void add_area(PermissionSet& set, std::string_view area,
              const std::array<std::string_view, N>& operations) {
  // The array sizes are written by hand: one larger than its list leaves an empty view at the end,
  // and this loop would then make a bare "window:" known.
  for (const auto operation : operations) {
    set.known.insert(std::string(area) + ":" + std::string(operation));
  }
}

}  // namespace

// Nothing compares k_granted with the area lists. A grant whose name is in no list would still be
// answered not_found, so a new operation goes into its area list and, if pages may call it, into
// k_granted too.
PermissionSet build_permission_set() {
  PermissionSet set;
  add_area(set, "window", k_window_operations);
  add_area(set, "dialog", k_dialog_operations);
  add_area(set, "opener", k_opener_operations);
  add_area(set, "shell", k_shell_operations);
  add_area(set, "event", k_event_operations);
  add_area(set, "app", k_app_operations);
  for (const auto operation : k_granted) {
    // The first use creates the label set; a repeated grant would only insert the same labels
    // again.
    auto& windows = set.granted[std::string(operation)];
    windows.insert(k_capability_windows.begin(), k_capability_windows.end());
  }
  set.opener_url_prefixes = {"mailto:", "tel:", "http://", "https://"};
  return set;
}

// With the built-in set, "window:show" from "main" is allowed, the same call from "settings" is
// not_allowed, and so is "window:destroy" from "main", which is known but has no grant.
Verdict check_permission(const PermissionSet& set, std::string_view operation,
                         std::string_view window_label) {
  if (!set.known.contains(operation)) return Verdict::not_found;
  const auto grant = set.granted.find(operation);
  // A missing grant and a grant for other labels give the same verdict. The end() test has to come
  // first, because the iterator is dereferenced after it.
  if (grant == set.granted.end() || !grant->second.contains(window_label)) {
    return Verdict::not_allowed;
  }
  return Verdict::allowed;
}

std::string not_allowed_by_acl(std::string_view operation) {
  return "Command " + std::string(operation) + " not allowed by ACL";
}

// A prefix test by case that looks at nothing behind the prefix: "tel:5" passes and "TEL:5" does
// not. An empty list refuses every URL, while an empty string in the list would admit every one.
bool opener_allows(const PermissionSet& set, std::string_view url) {
  for (const auto& prefix : set.opener_url_prefixes) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

bool shell_open_allows(std::string_view target) {
  constexpr std::array<std::string_view, 4> k_schemes{"mailto:", "tel:", "http://", "https://"};
  // Written-out ranges keep the test to ASCII in any locale and are well defined for negative char
  // values, which std::isalnum is not.
  const auto is_word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (const auto scheme : k_schemes) {
    if (!target.starts_with(scheme)) continue;
    const std::string_view rest = target.substr(scheme.size());
    // Two characters settle the pattern: the first satisfies \w+, the second the final .+, even
    // when it is itself a word character. So "tel:5" fails and "tel:55" passes. The size test
    // guards both indexes.
    if (rest.size() >= 2 && is_word(rest[0]) && rest[1] != '\n' && rest[1] != '\r') return true;
  }
  return false;
}

}  // namespace halvora::app
