#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace halvora::app {

// What the pages may call of the desktop shell's own operations ("window:show", "dialog:save",
// "opener:open_url", ...). The application's page commands are not governed by it.
struct PermissionSet {
  // Every operation the shell defines, granted or not.
  std::set<std::string, std::less<>> known;
  // Granted operation -> the window labels allowed to call it.
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> granted;
  // The opener's URL scope: a URL is allowed when it starts with one of these.
  std::vector<std::string> opener_url_prefixes;
};

// The built-in set: the pages of "main" and "splashscreen" get the window, event, app, dialog,
// opener and shell operations the page uses; nothing else.
PermissionSet build_permission_set();

enum class Verdict { allowed, not_allowed, not_found };

Verdict check_permission(const PermissionSet& set, std::string_view operation,
                         std::string_view window_label);

// "Command {} not allowed by ACL"
std::string not_allowed_by_acl(std::string_view operation);

bool opener_allows(const PermissionSet& set, std::string_view url);
// The shell's open scope: "mailto:", "tel:", "http://" or "https://", then a word character
// (ASCII letter, digit or "_"), then at least one character that is not a line break. That is the
// regular expression ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ read by hand, in one pass, so
// that no target, however long, can make the check recurse.
bool shell_open_allows(std::string_view target);

}  // namespace halvora::app
